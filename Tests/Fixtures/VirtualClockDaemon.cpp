// The daemon as its program wires it, but on a virtual clock that its standard input moves, so that a test can
// run a session past its breaks and its end against real peers (the filter program, the application's peer)
// without waiting. The build gives it the daemon's identity, so its peers judge it as they judge the daemon.
//
// Its listeners and their connections run on live threads, so that peers are served at any time; everything
// else (the ticker, the watchers, the filter watch, the look-ups) runs on the virtual clock, whose due work
// this program runs every few milliseconds, as the live queues would. Each input line "advance <seconds>" moves
// the clock that far, a second at a time, and is answered "at <seconds since start>". The wall clock starts
// on Wednesday 2026-12-16 12:00 UTC. Break addresses are never looked up (nothing is resolved, so the break cut
// cuts only what the filter cuts), exits and handovers are logged and not done, and the log goes to standard
// error. It ends at the end of its input.

#include "DaemonCore/ToolTable.h"
#include "DaemonService/MirelundDaemonMain.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/ManualPowerNotices.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

using namespace mirelund;
using namespace std::chrono_literals;

class VirtualTimeSource final : public TimeSource {
public:
    explicit VirtualTimeSource(const platform::testing::ManualClock& clock) : clock_(clock) {}

    [[nodiscard]] Date wallClock() const override { return Date{kStart.sinceReferenceDate + elapsed()}; }
    [[nodiscard]] Date bootTime() const override { return Date{kStart.sinceReferenceDate - kUp}; }
    [[nodiscard]] std::string bootID() const override { return "BOOT-VIRTUAL"; }
    [[nodiscard]] double continuous() const override { return kUp + elapsed(); }

    [[nodiscard]] double elapsed() const { return std::chrono::duration<double>(clock_.now()).count(); }

private:
    static constexpr Date kStart{819'115'200};
    static constexpr double kUp = 1'000;

    const platform::testing::ManualClock& clock_;
};

// Reads one line from standard input if one is complete; the rest stays buffered.
bool nextLine(std::string& buffer, std::string& line, bool& ended) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (!ended && ::poll(&input, 1, 5) == 1) {
        char bytes[256];
        const auto got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) ended = true;
        else buffer.append(bytes, static_cast<std::size_t>(got));
    }
    const auto newline = buffer.find('\n');
    if (newline == std::string::npos) return false;
    line = buffer.substr(0, newline);
    buffer.erase(0, newline + 1);
    return true;
}

} // namespace

int main() {
    const auto executable = daemon::ReplacementCheck::ownExecutable();
    platform::ignoreBrokenPipeSignal();
    const auto root = platform::SystemRoot::fromEnvironmentValue(std::getenv(platform::kSystemRootVariable.data()));
    if (!root || *root == platform::SystemRoot::system()) {
        std::cerr << "VirtualClockDaemon: runs only under a sandbox MIRELUND_ROOT\n";
        return 78;
    }
    platform::testing::ManualClock clock;
    const VirtualTimeSource time(clock);
    const platform::LiveCodeChecker codeChecker;
    const daemon::ToolTable tools(executable.path.parent_path());
    const auto sink = std::make_shared<platform::StderrLogSink>();
    const auto makeQueue = [&](std::string label) -> std::unique_ptr<platform::SerialQueue> {
        if (label.ends_with(".listener") || label.ends_with(".connection")) {
            return std::make_unique<platform::LiveSerialQueue>(std::move(label));
        }
        return clock.makeQueue(std::move(label));
    };
    const platform::Logger log(sink, LogSubsystem::daemon(), "virtual-clock");
    daemon::MirelundDaemonMain daemon({
        .root = *root,
        .clock = time,
        .makeQueue = makeQueue,
        .makeConnectionQueue = makeQueue,
        .makePowerNotices = [](platform::SerialQueue&) -> std::unique_ptr<platform::PowerNotices> {
            return std::make_unique<platform::testing::ManualPowerNotices>();
        },
        .codeChecker = codeChecker,
        .executable = executable,
        .runTool = tools.runner(daemon::BoundedProcess::run),
        .resolve = [](const std::string&) { return std::set<std::string>{}; },
        // A start waits for the filter in real time: the filter runs on it.
        .sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); },
        .exitProcess = [log] { log.notice("exit asked for; staying up for the test"); },
        .handOver = [](const std::filesystem::path&) -> std::expected<void, std::string> {
            return std::unexpected("no handover on a virtual clock");
        },
        .bundle = {.version = MIRELUND_MARKETING_VERSION, .build = MIRELUND_BUILD_NUMBER},
        .logSink = sink,
    });
    if (!daemon.run()) return 75;
    std::string buffer;
    std::string line;
    bool ended = false;
    while (!ended || buffer.find('\n') != std::string::npos) {
        clock.runReady();
        if (!nextLine(buffer, line, ended)) continue;
        if (line.starts_with("advance ")) {
            const int seconds = std::atoi(line.c_str() + 8);
            for (int second = 0; second < seconds; ++second) clock.advance(1s);
            std::cout << "at " << time.elapsed() << std::endl;
        } else {
            std::cout << "unknown command " << line << std::endl;
        }
    }
    std::fflush(stderr);
    ::_exit(0);
}
