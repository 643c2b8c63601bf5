#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace mirelund::app {

// How to hand over to another copy of the application: bring an instance already running from the target to
// the front, or start a new one.
struct RelaunchPlan {
    enum class Kind { activate, launch };

    Kind kind = Kind::launch;
    pid_t pid = 0; // only for activate

    // A running application: its bundle, when it could be found, and its process.
    using Running = std::pair<std::optional<std::filesystem::path>, pid_t>;

    // `activate` with the first of `running`, other than `selfPID`, whose bundle is the target once both are
    // made lexically normal; `launch` when there is none. One without a bundle never matches.
    [[nodiscard]] static RelaunchPlan decide(const std::filesystem::path& target, const std::vector<Running>& running,
                                             pid_t selfPID);

    bool operator==(const RelaunchPlan&) const = default;
};

} // namespace mirelund::app
