#include "MirelundCore/AppRuleIndex.h"

namespace mirelund {

AppRuleIndex::AppRuleIndex(std::span<const AppRule> rules) {
    for (const auto& rule : rules)
        (rule.teamID ? bundleIDsByTeam_[*rule.teamID] : teamlessBundleIDs_).insert(rule.bundleID);
}

bool AppRuleIndex::matches(std::string_view signingID, const std::optional<std::string>& teamID) const {
    const TextSet* bundleIDs = &teamlessBundleIDs_;
    if (teamID) {
        const auto found = bundleIDsByTeam_.find(*teamID);
        if (found == bundleIDsByTeam_.end()) return false;
        bundleIDs = &found->second;
    }
    if (bundleIDs->empty()) return false;
    // A rule of the process's team covers it when the rule's bundle identifier is the signing identifier or the
    // part of it before one of its dots.
    if (bundleIDs->contains(signingID)) return true;
    for (auto dot = signingID.find('.'); dot != std::string_view::npos; dot = signingID.find('.', dot + 1))
        if (bundleIDs->contains(signingID.substr(0, dot))) return true;
    return false;
}

} // namespace mirelund
