#include "DaemonEndToEndTests/StandInApps.h"

#include "DaemonEndToEndTests/NetworkSandbox.h"
#include "Platform/AppIdentity/TeamTag.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Testing/FileHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

fs::path installUnder(const fs::path& root, const fs::path& program, const std::string& place) {
    const auto path = root / place;
    fs::create_directories(path.parent_path());
    fs::copy_file(program, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms(0755));
    return path;
}

void writeEntry(const fs::path& root, const std::string& id, const std::string& name, const std::string& exec) {
    platform::testing::writeFile(root / "usr/share/applications" / (id + ".desktop"),
                                 "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + " %U\n", 0644);
}

std::string firstLine(const std::string& output) { return output.substr(0, output.find('\n')); }

} // namespace

StandInApps::StandInApps(const Installation& installation) {
    const auto& root = installation.root();
    fs::create_directories(root / "usr/share/applications");
    alpha_ = installUnder(root, kStandInAlpha, "opt/alpha/alpha");
    bravo_ = installUnder(root, kStandInBravo, "opt/bravo/bravo");
    renamedAlpha_ = installUnder(root, kStandInAlpha, "home/user/Downloads/not-alpha");
    writeEntry(root, "org.example.alpha", "Alpha", "/opt/alpha/alpha");
    writeEntry(root, "org.example.bravo", "Bravo", "/opt/bravo/bravo");
}

AppRule StandInApps::alphaRule() {
    return {.bundleID = "org.example.alpha", .teamID = platform::teamTag("local:0"), .name = "Alpha"};
}

AppRule StandInApps::bravoRule() {
    return {.bundleID = "org.example.bravo", .teamID = platform::teamTag("local:0"), .name = "Bravo"};
}

std::string StandInApps::attempt(const fs::path& app, const std::string& mode, const std::string& host,
                                 std::uint16_t port) {
    const std::string arguments[] = {mode, host, std::to_string(port), NetworkSandbox::farAddress};
    auto run = platform::Subprocess::spawn(app, arguments);
    if (!run) return "failed to start: " + run.error().describe();
    if (!run->pumpUntil(platform::PumpGoal::exitedAndOutputEnded, std::chrono::steady_clock::now() + kSafetyBound)
             .value_or(false)) {
        return "failed to end";
    }
    return firstLine(run->output());
}

HeldConnection::HeldConnection(const fs::path& app, const std::string& host, std::uint16_t port) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    const std::string portText = std::to_string(port);
    const char* arguments[] = {app.c_str(), "hold", host.c_str(), portText.c_str(), NetworkSandbox::farAddress,
                               nullptr};
    const int spawned =
        ::posix_spawn(&pid_, app.c_str(), &actions, nullptr, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("posix_spawn failed");
    }
    opened_ = readLine();
}

HeldConnection::~HeldConnection() {
    ::close(input_);
    ::close(output_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string HeldConnection::exchange() {
    if (::write(input_, "\n", 1) != 1) return "failed: the app is gone";
    return readLine();
}

std::string HeldConnection::readLine() {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
    while (!pending_.contains('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{output_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) != 1) return "failed: no line";
        char buffer[256];
        const auto got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0) return "failed: the app ended";
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
    const auto newline = pending_.find('\n');
    auto line = pending_.substr(0, newline);
    pending_.erase(0, newline + 1);
    return line;
}

} // namespace mirelund::daemon::testing
