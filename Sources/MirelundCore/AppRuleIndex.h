#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/Text/TextSet.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirelund {

// A list of app rules arranged for matching processes quickly: matches exactly the processes that
// `AppRules::matches` matches, at the cost of one lookup per dot-separated part of the signing identifier
// rather than one comparison per rule.
class AppRuleIndex {
public:
    AppRuleIndex() = default;
    explicit AppRuleIndex(std::span<const AppRule> rules);

    [[nodiscard]] bool matches(std::string_view signingID, const std::optional<std::string>& teamID) const;

private:
    // Bundle identifiers by signing team, so that a process of a team no rule names, as most are, is settled
    // with one lookup.
    TextMap<TextSet> bundleIDsByTeam_;
    TextSet teamlessBundleIDs_;
};

} // namespace mirelund
