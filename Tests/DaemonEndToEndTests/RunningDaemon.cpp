#include "DaemonEndToEndTests/RunningDaemon.h"

#include "MirelundCore/BlocklistRef.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Testing/FileHelpers.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;
using platform::PumpGoal;
using platform::Subprocess;

constexpr std::string_view kBaseHosts = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
constexpr auto kPumpSlice = std::chrono::milliseconds(20);

[[nodiscard]] Subprocess::Deadline bound() { return std::chrono::steady_clock::now() + kSafetyBound; }

[[nodiscard]] Subprocess spawnDaemon(const Installation& installation, const std::vector<std::string>& launcher = {}) {
    // The daemon takes its root from the environment alone, as the system starts it.
    ::setenv(platform::kSystemRootVariable.data(), installation.root().c_str(), 1);
    std::vector<std::string> arguments(launcher.empty() ? launcher.begin() : std::next(launcher.begin()),
                                       launcher.end());
    if (!launcher.empty()) arguments.push_back(installation.daemon().string());
    auto started = Subprocess::spawn(launcher.empty() ? installation.daemon() : fs::path(launcher.front()), arguments);
    ::unsetenv(platform::kSystemRootVariable.data());
    if (!started) throw std::runtime_error(started.error().describe());
    return std::move(*started);
}

// The last line that a peer printed as its answer; what else it printed is its own log.
[[nodiscard]] std::string answerLine(const std::string& output) {
    std::string answer = "no answer: " + output;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const auto line = output.substr(start, end - start);
        if (line.starts_with("ok") || line.starts_with("refused ") || line.starts_with("failed ")) answer = line;
        start = end + 1;
    }
    return answer;
}

// The daemons this process now reaps that `process` did not start itself: successors a handover started, left
// to this process when the daemon that started them ended.
[[nodiscard]] std::vector<pid_t> successors(const fs::path& daemon, pid_t process) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        std::error_code unread;
        const auto exe = fs::read_symlink(entry.path() / "exe", unread).string();
        if (pid == process || unread || !exe.starts_with(daemon.string())) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The parent is the second field after the command's closing parenthesis.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == ::getpid()) found.push_back(pid);
    }
    return found;
}

} // namespace

Schedule pausedSchedule() {
    return Schedule{
        .id = Uuid::random(),
        .name = "Mornings",
        .isEnabled = false,
        .weekdays = {2, 3, 4},
        .startMinute = 8 * 60,
        .duration = 3'600,
        .blocklists = {BlocklistRef{Uuid::random(), "News"}},
        .domains = {"example.com"},
    };
}

Installation::Installation() : programs_(kDaemonProgram.parent_path(), "mirelund-e2e") {
    daemon_ = programs_.install(kDaemonProgram, "MirelundDaemon");
    // The daemon runs its packet-filter tool from its own folder.
    programs_.install(kPfTool, kPfTool.filename().string());
    appPeer_ = programs_.install(kAppPeer, "AppPeer");
    filterPeer_ = programs_.install(kFilterPeer, "FilterPeer");
    fs::create_directories(hostsFile().parent_path());
    platform::testing::writeFile(hostsFile(), std::string(kBaseHosts));
}

std::string Installation::hosts() const { return platform::testing::contentsOf(hostsFile()); }

void Installation::installAnotherBuild() const {
    const auto incoming = daemon_.parent_path() / "incoming";
    fs::copy_file(daemon_, incoming, fs::copy_options::overwrite_existing);
    // Bytes past the program's last section change its content and nothing else.
    std::ofstream(incoming, std::ios::app | std::ios::binary) << "another build";
    fs::rename(incoming, daemon_);
}

EndedDaemon runUntilItEnds(const Installation& installation) {
    auto process = spawnDaemon(installation);
    if (!process.pumpUntil(PumpGoal::exitedAndOutputEnded, bound()).value_or(false)) {
        (void)process.signal(SIGKILL);
        (void)process.pumpUntil(PumpGoal::exited, bound());
        return {std::nullopt, process.output()};
    }
    return {process.termination(), process.output()};
}

RunningDaemon::RunningDaemon(const Installation& installation, const std::vector<std::string>& launcher)
    : installation_(installation) {
    // A successor outlives the daemon that started it; it comes to this process, to be ended with the test.
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
    process_.emplace(spawnDaemon(installation, launcher));
    // The filter's listener starts last, once the launch has settled and the ticker and watchers run.
    if (!awaitLog("listening on A1B2C3D4E5.com.example.mirelund.rules")) {
        throw std::runtime_error("the daemon did not start serving: " + log());
    }
}

void RunningDaemon::drain() { (void)process_->pump(std::chrono::steady_clock::now()); }

const std::string& RunningDaemon::log() {
    drain();
    return process_->output();
}

bool RunningDaemon::awaitLog(std::string_view line, int times) {
    return await([&] {
        int count = 0;
        for (auto at = process_->output().find(line); at != std::string::npos;
             at = process_->output().find(line, at + line.size())) {
            ++count;
        }
        return count >= times;
    });
}

bool RunningDaemon::await(const std::function<bool()>& holds) {
    const auto deadline = bound();
    while (!holds()) {
        // A successor started by a handover writes on into the same output once the daemon has ended.
        if ((process_->termination() && process_->outputEnded()) || std::chrono::steady_clock::now() >= deadline)
            return false;
        (void)process_->pump(std::chrono::steady_clock::now() + kPumpSlice);
    }
    return true;
}

bool RunningDaemon::ended() {
    drain();
    return process_->termination().has_value();
}

RunningDaemon::~RunningDaemon() { endSuccessors(); }

void RunningDaemon::endSuccessors() {
    for (const pid_t successor : successors(installation_.daemon(), process_->pid())) {
        (void)::kill(successor, SIGKILL);
        (void)::waitpid(successor, nullptr, 0);
    }
}

void RunningDaemon::kill() {
    endSuccessors();
    (void)process_->signal(SIGKILL);
    (void)process_->pumpUntil(PumpGoal::exited, bound());
}

std::string RunningDaemon::ask(const fs::path& peer, std::string_view command, std::string_view argument) {
    return askThrough({}, peer, command, argument);
}

std::string RunningDaemon::askThrough(const std::vector<std::string>& launcher, const fs::path& peer,
                                      std::string_view command, std::string_view argument) {
    std::vector<std::string> arguments;
    if (!launcher.empty()) {
        arguments.assign(launcher.begin() + 1, launcher.end());
        arguments.push_back(peer.string());
    }
    arguments.insert(arguments.end(), {installation_.root().string(), std::string(command)});
    if (!argument.empty()) arguments.emplace_back(argument);
    auto asking = Subprocess::spawn(launcher.empty() ? peer : fs::path(launcher.front()), arguments);
    if (!asking) return "could not start the peer: " + asking.error().describe();
    const auto deadline = bound();
    // Both are pumped, so that neither stalls on a full pipe while the other is waited for.
    while (!asking->termination() || !asking->outputEnded()) {
        if (std::chrono::steady_clock::now() >= deadline) return "the peer did not answer: " + asking->output();
        (void)asking->pump(std::chrono::steady_clock::now() + kPumpSlice);
        drain();
    }
    return answerLine(asking->output());
}

} // namespace mirelund::daemon::testing
