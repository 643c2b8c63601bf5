#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace mirelund::app {

// One running application as blocked-app enforcement sees it. The signing and team identifiers are those the
// app rules match; both are absent when the app's code carries no identity this system can trust.
struct RunningApp {
    std::int32_t pid = 0;
    std::string name;
    std::optional<std::string> signingID;
    std::optional<std::string> teamID;
    bool isHidden = false;

    bool operator==(const RunningApp&) const = default;
};

} // namespace mirelund::app
