#pragma once

// MirelundFilter running beside the daemon under the same sandbox root, on its test platform, fed synthetic
// flows through a FIFO; and an app of ours whose flows a session can block.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Testing/RootOnlyFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::daemon::testing {

inline const std::filesystem::path kFilterProgram = MIRELUND_FILTER_PROGRAM;
inline const std::filesystem::path kIdleApp = MIRELUND_IDLE_APP;

// The filter and the app installed where only root can change them, beside the daemon's installation.
class FilterInstallation {
public:
    explicit FilterInstallation(const Installation& daemon);

    [[nodiscard]] const std::filesystem::path& filter() const { return filter_; }
    [[nodiscard]] const std::filesystem::path& idleApp() const { return idleApp_; }
    [[nodiscard]] const std::filesystem::path& flows() const { return flows_; }
    [[nodiscard]] const Installation& daemon() const { return daemon_; }

private:
    const Installation& daemon_;
    platform::testing::RootOnlyFolder programs_;
    std::filesystem::path filter_;
    std::filesystem::path idleApp_;
    std::filesystem::path flows_;
};

class RunningFilter {
public:
    // Starts it; `daemon` is drained while the filter is waited on, so that neither stalls the other. Given a
    // `launcher` (a program and its first arguments that end by executing the filter in their own process), it
    // runs on its live platform, which only a network namespace of the test's own may let it filter.
    RunningFilter(const FilterInstallation& installation, RunningDaemon& daemon,
                  const std::vector<std::string>& launcher = {});

    [[nodiscard]] const std::string& log();
    // Waits until `line` has appeared `times` times in the filter's log; false when it ends or the bound passes.
    bool awaitLog(std::string_view line, int times = 1);
    // Hands the filter one line of synthetic flows.
    void send(std::string_view line) const;
    void kill();
    // Waits until it ends by itself; nothing when it still runs at the bound.
    [[nodiscard]] std::optional<platform::Termination> awaitEnd();

private:
    const FilterInstallation& installation_;
    RunningDaemon& daemon_;
    std::optional<platform::Subprocess> process_;
};

// How often `text` holds `line`.
[[nodiscard]] int occurrences(std::string_view text, std::string_view line);

} // namespace mirelund::daemon::testing
