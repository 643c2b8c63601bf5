#include "MirelundCore/AppRulesInForce.h"

#include <algorithm>

namespace mirelund {

AppRulesInForce::AppRulesInForce(std::vector<AppRule> blocking, std::vector<AppRule> watching)
    : blocking_(std::move(blocking)), watching_(std::move(watching)), blockingIndex_(blocking_),
      watchingIndex_(watching_) {}

FilterDefaultAction AppRulesInForce::defaultAction() const {
    return isEmpty() ? FilterDefaultAction::allow : FilterDefaultAction::filterData;
}

AppVerdict AppRulesInForce::verdict(std::span<const ResolvedApp> apps) const {
    const auto matchedBy = [&](const AppRuleIndex& index) {
        return std::ranges::any_of(apps,
                                   [&](const ResolvedApp& app) { return index.matches(app.signingID, app.teamID); });
    };
    if (matchedBy(blockingIndex_)) return AppVerdict::block;
    if (matchedBy(watchingIndex_)) return AppVerdict::watch;
    return AppVerdict::none;
}

} // namespace mirelund
