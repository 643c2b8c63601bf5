/*
 * Runs the filter program beside a running daemon and lets a test drive it. The installation puts
 * the programs in place and makes a FIFO under the daemon's root; the running filter is then
 * started with that same root in its environment, so both processes work on one tree. Lines go in
 * through the FIFO and come back as output, which is read only while something here pumps it. The
 * waiting loops therefore pump the daemon as well, so that it cannot stall on a full pipe while
 * the filter depends on it.
 */
#include "DaemonEndToEndTests/RunningFilter.h"

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/FilteringConfiguration.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace mirelund::daemon::testing {
namespace {

constexpr auto kFilterPumpSlice = std::chrono::milliseconds(20);

} // namespace

// Matches do not overlap: "aa" is found twice in "aaaa". `line` must not be empty, because the
// search moves on by its length.
int occurrences(std::string_view text, std::string_view line) {
    int count = 0;
    for (auto at = text.find(line); at != std::string_view::npos; at = text.find(line, at + line.size())) ++count;
    return count;
}

FilterInstallation::FilterInstallation(const Installation& daemon)
    : daemon_(daemon), programs_(kFilterProgram.parent_path(), "mirelund-filter-e2e") {
    filter_ = programs_.install(kFilterProgram, "MirelundFilter");
    idleApp_ = programs_.install(kIdleApp, "Chat");
    flows_ = daemon.root() / "filter-flows";
    // mkfifo fails on a path that exists, so a daemon's root takes only one FilterInstallation.
    if (::mkfifo(flows_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // The live filter filters only while its configuration is switched on, as mirelund-services writes it. Only
    // root can write it, and only root runs the live filter.
    const auto root = platform::SystemRoot::at(daemon.root());
    if (root && ::geteuid() == 0) {
        (void)platform::RootOwnedFile::write(platform::FilteringConfiguration::path(*root),
                                             platform::FilteringConfiguration::text(true));
    }
}

RunningFilter::RunningFilter(const FilterInstallation& installation, RunningDaemon& daemon,
                             const std::vector<std::string>& launcher)
    : installation_(installation), daemon_(daemon) {
    ::setenv(platform::kSystemRootVariable.data(), installation.daemon().root().c_str(), 1);
    std::vector<std::string> arguments = {"--test-platform", installation.flows().string()};
    // A launcher replaces the test platform arguments: {"env", "A=1"} runs env with "A=1" and the
    // filter's path, and the filter itself gets none.
    if (!launcher.empty()) {
        arguments.assign(std::next(launcher.begin()), launcher.end());
        arguments.push_back(installation.filter().string());
    }
    auto started = platform::Subprocess::spawn(
        launcher.empty() ? installation.filter() : std::filesystem::path(launcher.front()), arguments);
    ::unsetenv(platform::kSystemRootVariable.data());
    // Checked after the variable is removed, so that a failed start does not leave it set for
    // later children.
    if (!started) throw std::runtime_error(started.error().describe());
    process_.emplace(std::move(*started));
}

const std::string& RunningFilter::log() {
    (void)process_->pump(std::chrono::steady_clock::now());
    return process_->output();
}

// Counts from the start of the log, not from this call: to wait for a repeat of a line already
// seen once, pass 2.
bool RunningFilter::awaitLog(std::string_view line, int times) {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
    while (occurrences(process_->output(), line) < times) {
        if (process_->termination() || std::chrono::steady_clock::now() >= deadline) return false;
        (void)process_->pump(std::chrono::steady_clock::now() + kFilterPumpSlice);
        (void)daemon_.log();
    }
    return true;
}

void RunningFilter::send(std::string_view line) const {
    // The filter holds the FIFO open for reading, so this neither blocks nor fails while it runs.
    const int fd = ::open(installation_.flows().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("the filter's FIFO is not open");
    const std::string text = std::string(line) + "\n";
    const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
    // Also catches a failed write, which returns -1.
    if (written != static_cast<ssize_t>(text.size())) throw std::runtime_error("short write to the filter's FIFO");
}

std::optional<platform::Termination> RunningFilter::awaitEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
    // Waiting for the output's end too makes the log complete on return. At the bound the filter
    // is left running.
    while (!process_->termination() || !process_->outputEnded()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        (void)process_->pump(std::chrono::steady_clock::now() + kFilterPumpSlice);
        (void)daemon_.log();
    }
    return process_->termination();
}

void RunningFilter::kill() {
    (void)process_->signal(SIGKILL);
    (void)process_->pumpUntil(platform::PumpGoal::exited, std::chrono::steady_clock::now() + kSafetyBound);
}

} // namespace mirelund::daemon::testing
