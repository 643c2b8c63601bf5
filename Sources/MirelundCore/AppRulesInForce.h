#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/AppRuleIndex.h"
#include "MirelundCore/ResolvedApp.h"

#include <span>
#include <vector>

namespace mirelund {

// What the app rules say of a flow: no rule names its apps, a blocked app opened it, or a watched one did.
enum class AppVerdict { none, block, watch };

// Whether the platform hands the filter the flows that no filter rule names (`filterData`) or lets them pass
// unseen (`allow`).
enum class FilterDefaultAction { allow, filterData };

// The app rules a filter enforces: those it blocks and those it watches during a break. The rules are fixed
// when the value is made and arranged for quick matching then, so a verdict costs a few lookups per app.
class AppRulesInForce {
public:
    AppRulesInForce() = default;
    AppRulesInForce(std::vector<AppRule> blocking, std::vector<AppRule> watching);

    [[nodiscard]] const std::vector<AppRule>& blocking() const { return blocking_; }
    [[nodiscard]] const std::vector<AppRule>& watching() const { return watching_; }

    [[nodiscard]] bool isEmpty() const { return blocking_.empty() && watching_.empty(); }
    // Flows must reach the filter whenever an app rule is in force, because only the filter knows their apps.
    [[nodiscard]] FilterDefaultAction defaultAction() const;
    // `block` when any of the apps is blocked, whatever else matches; then `watch` when any is watched.
    [[nodiscard]] AppVerdict verdict(std::span<const ResolvedApp> apps) const;

    bool operator==(const AppRulesInForce& other) const {
        return blocking_ == other.blocking_ && watching_ == other.watching_;
    }

private:
    std::vector<AppRule> blocking_;
    std::vector<AppRule> watching_;
    AppRuleIndex blockingIndex_;
    AppRuleIndex watchingIndex_;
};

} // namespace mirelund
