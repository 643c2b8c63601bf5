#pragma once

// The daemon program running under a sandbox root, and its peers.

#include "MirelundCore/Schedule.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Testing/RootOnlyFolder.h"
#include "Platform/Testing/TempRoot.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::daemon::testing {

inline const std::filesystem::path kDaemonProgram = MIRELUND_DAEMON_PROGRAM;
inline const std::filesystem::path kPfTool = MIRELUND_PF_TOOL;
inline const std::filesystem::path kAppPeer = MIRELUND_APP_PEER;
inline const std::filesystem::path kFilterPeer = MIRELUND_FILTER_PEER;

// A bound on what happens at once; reaching it is a failure, not a wait.
inline constexpr auto kSafetyBound = std::chrono::seconds(20);

// A valid schedule that starts nothing, so that no test depends on the day it runs.
[[nodiscard]] Schedule pausedSchedule();

// The programs installed where only root can change them, as their peer checks demand, and a sandbox root
// with a hosts file of its own.
class Installation {
public:
    Installation();

    // Why the programs cannot be judged as ours here; nothing when they can.
    [[nodiscard]] std::optional<std::string> whyNotRunnable() const { return programs_.whyNotInstalledByRoot(); }

    [[nodiscard]] const std::filesystem::path& root() const { return root_.path(); }
    [[nodiscard]] std::filesystem::path hostsFile() const { return root_ / "etc/hosts"; }
    [[nodiscard]] std::string hosts() const;
    [[nodiscard]] const std::filesystem::path& daemon() const { return daemon_; }
    [[nodiscard]] const std::filesystem::path& appPeer() const { return appPeer_; }
    [[nodiscard]] const std::filesystem::path& filterPeer() const { return filterPeer_; }

    // Puts another build of the daemon at its path as an update does, written beside it and renamed over it:
    // it differs in content and still carries the daemon's identity.
    void installAnotherBuild() const;

private:
    platform::testing::RootOnlyFolder programs_;
    platform::testing::TempRoot root_;
    std::filesystem::path daemon_;
    std::filesystem::path appPeer_;
    std::filesystem::path filterPeer_;
};

// MirelundDaemon started from the installation and left to end by itself, within the safety bound.
struct EndedDaemon {
    // Absent when it was still running at the bound, and was killed then.
    std::optional<platform::Termination> termination;
    std::string log;
};
[[nodiscard]] EndedDaemon runUntilItEnds(const Installation& installation);

// MirelundDaemon started from the installation, with its log captured. Killed when it goes.
class RunningDaemon {
public:
    // Starts it, through `launcher` when one is given (a program and its first arguments that end by executing
    // the daemon in their own process), and waits until it serves the application.
    explicit RunningDaemon(const Installation& installation, const std::vector<std::string>& launcher = {});
    // With the successors its handovers started.
    ~RunningDaemon();

    // The log so far.
    [[nodiscard]] const std::string& log();
    // Waits until `line` has appeared `times` times in the log; false when the daemon ends or the bound passes
    // first.
    bool awaitLog(std::string_view line, int times = 1);
    // The same for anything the test can look at, while the log is drained.
    bool await(const std::function<bool()>& holds);
    [[nodiscard]] pid_t pid() const { return process_->pid(); }
    // Set once the daemon has ended.
    [[nodiscard]] bool ended();
    // Ends it at once, as a crash would.
    void kill();

    // One request by `peer`, while the daemon is kept running: the peer's answer line.
    [[nodiscard]] std::string ask(const std::filesystem::path& peer, std::string_view command,
                                  std::string_view argument = {});
    // The same, with the peer started through `launcher`: a program and its first arguments (env with a
    // variable, setpriv with a user) that end by executing the peer in their own process.
    [[nodiscard]] std::string askThrough(const std::vector<std::string>& launcher, const std::filesystem::path& peer,
                                         std::string_view command, std::string_view argument = {});

private:
    void drain();
    void endSuccessors();

    const Installation& installation_;
    std::optional<platform::Subprocess> process_;
};

} // namespace mirelund::daemon::testing
