#include "MirelundCore/AppRule.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {

bool AppRule::matches(std::string_view signingID, const std::optional<std::string_view>& processTeamID) const {
    if (teamID.has_value() != processTeamID.has_value()) return false;
    if (teamID && *teamID != *processTeamID) return false;
    if (signingID == bundleID) return true;
    return signingID.size() > bundleID.size() && signingID.starts_with(bundleID) && signingID[bundleID.size()] == '.';
}

bool AppRules::matches(std::span<const AppRule> rules, const std::optional<std::string_view>& signingID,
                       const std::optional<std::string_view>& teamID) {
    if (!signingID) return false;
    for (const auto& rule : rules)
        if (rule.matches(*signingID, teamID)) return true;
    return false;
}

Json JsonCodec<AppRule>::encode(const AppRule& rule) {
    return ObjectWriter().field("bundleID", rule.bundleID).field("teamID", rule.teamID).field("name", rule.name).done();
}

Decoded<AppRule> JsonCodec<AppRule>::decode(const Json& json) {
    ObjectReader reader(json);
    AppRule rule{
        .bundleID = reader.required<std::string>("bundleID"),
        .teamID = reader.optional<std::string>("teamID"),
        .name = reader.required<std::string>("name"),
    };
    return reader.finish(std::move(rule));
}

} // namespace mirelund
