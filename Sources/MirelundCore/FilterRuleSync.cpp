/*
 * Drives the exchange of rules as a cycle: start, a ring or a retry opens an ask, and answered or
 * failed settles it and returns the next effect. currentAsk_ holds the one ask that is out, and
 * each settling path clears it before another can begin. The owner has to carry out every returned
 * effect, because nothing here sends or schedules by itself.
 */
#include "MirelundCore/FilterRuleSync.h"

#include <algorithm>
#include <cmath>

namespace mirelund {

FilterRuleSync::Effect FilterRuleSync::newAsk() {
    ++lastAskID_;
    currentAsk_ = lastAskID_;
    // The new ask will fetch the latest rules, so it also serves any ring remembered until now.
    hasPendingRing_ = false;
    return Effect::ask(lastAskID_);
}

bool FilterRuleSync::isCurrent(std::int64_t askID) const { return !isStopped_ && currentAsk_ == askID; }

FilterRuleSync::Effect FilterRuleSync::start() {
    // The number survives the reset so that a late reply to an ask from before the restart cannot
    // match a new one.
    const auto lastAskID = lastAskID_;
    *this = FilterRuleSync();
    lastAskID_ = lastAskID;
    return newAsk();
}

FilterRuleSync::Effect FilterRuleSync::rang() {
    if (isStopped_) return Effect::none();
    if (!currentAsk_) return newAsk();
    hasPendingRing_ = true;
    return Effect::none();
}

FilterRuleSync::Answer FilterRuleSync::answered(const FilterRuleSet& rules, std::int64_t askID) {
    if (!isCurrent(askID)) return Answer{.wasAccepted = false};
    currentAsk_.reset();
    // Reset even when the rules are then kept, so a retry timer still running finds nothing to do.
    consecutiveFailures_ = 0;

    Answer answer;
    if (!rules.isSupported()) {
        answer.kept = KeptReason::unsupportedSchema;
    } else if (rules.state == FilterRuleSet::State::unknown) {
        answer.kept = KeptReason::daemonUnsure;
    } else {
        std::vector<std::string> hosts, watchHosts;
        std::vector<AppRule> apps, watchApps;
        std::optional<Uuid> sessionID;
        if (rules.state == FilterRuleSet::State::blocking) {
            hosts = rules.ruleHosts();
            apps = rules.apps;
            sessionID = rules.sessionID;
        } else if (rules.sessionID) {
            watchHosts = rules.ruleHosts();
            watchApps = rules.apps;
        }
        // Compared before the moves below, which empty the new lists.
        answer.rulesChanged = hosts != hosts_ || sessionID != sessionID_ || watchHosts != watchHosts_ ||
                              apps != apps_ || watchApps != watchApps_;
        hosts_ = std::move(hosts);
        sessionID_ = sessionID;
        watchHosts_ = std::move(watchHosts);
        apps_ = std::move(apps);
        watchApps_ = std::move(watchApps);
    }
    answer.next = hasPendingRing_ ? newAsk() : Effect::none();
    return answer;
}

FilterRuleSync::Effect FilterRuleSync::failed(std::int64_t askID) {
    if (!isCurrent(askID)) return Effect::none();
    currentAsk_.reset();
    // The coming retry serves the remembered ring too.
    hasPendingRing_ = false;
    ++consecutiveFailures_;
    // 2^6 already exceeds the longest delay; capping the exponent keeps a long run of failures from overflowing.
    const auto exponent = std::min<std::int64_t>(consecutiveFailures_, 6);
    // The first failure waits 2 seconds, the fifth 32; the sixth gives 64, cut to 60.
    return Effect::retry(std::min(std::ldexp(1.0, static_cast<int>(exponent)), longestRetryDelay));
}

FilterRuleSync::Effect FilterRuleSync::retryFired() {
    if (isStopped_ || currentAsk_ || consecutiveFailures_ <= 0) return Effect::none();
    return newAsk();
}

void FilterRuleSync::stop() {
    isStopped_ = true;
    currentAsk_.reset();
    hasPendingRing_ = false;
}

} // namespace mirelund
