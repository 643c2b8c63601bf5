#pragma once

#include "MirelundCore/Coding/JsonCodec.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirelund {

// One app a session blocks, named by its code signature: the bundle identifier and, for every app but a few
// built-in system apps, the signing team. The name is for people and plays no part in matching. Decoding
// checks only the shape of the JSON; a list of rules is trusted once AppValidator accepts it.
struct AppRule {
    std::string bundleID;
    std::optional<std::string> teamID;
    std::string name;

    // Whether this rule covers a running process: the team identifiers agree (both absent, or equal), and the
    // signing identifier is the bundle identifier or one of its sub-identifiers ("com.vendor.editor.agent" for
    // "com.vendor.editor", never "com.vendor.editorial"). Exact, case-sensitive comparisons.
    [[nodiscard]] bool matches(std::string_view signingID, const std::optional<std::string_view>& processTeamID) const;

    bool operator==(const AppRule&) const = default;
};

MIRELUND_JSON_CODEC(AppRule);

namespace AppRules {
// Whether any rule covers the process; false without a signing identifier or without rules.
[[nodiscard]] bool matches(std::span<const AppRule> rules, const std::optional<std::string_view>& signingID,
                           const std::optional<std::string_view>& teamID);
} // namespace AppRules

} // namespace mirelund
