#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/FilterRuleSet.h"
#include "MirelundCore/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirelund {

// The filter's side of fetching rules from the daemon, as a pure state machine its rules client feeds on one
// serial queue. It numbers each ask and ignores replies and failures of asks that are no longer current, keeps
// the previous rules when the daemon's rule set cannot be taken, remembers one ring that came while an ask was
// out, and spaces retries after failures. The lists change only through an accepted reply with a supported
// schema and a known state. No lock of its own.
class FilterRuleSync {
public:
    static constexpr double longestRetryDelay = 60;

    // What the owner does next: send an ask under this number, call `retryFired` once after this many seconds,
    // or nothing.
    struct Effect {
        enum class Kind { ask, retry, none };

        Kind kind = Kind::none;
        std::int64_t askID = 0;
        double retryAfter = 0;

        [[nodiscard]] static constexpr Effect ask(std::int64_t id) { return {Kind::ask, id, 0}; }
        [[nodiscard]] static constexpr Effect retry(double seconds) { return {Kind::retry, 0, seconds}; }
        [[nodiscard]] static constexpr Effect none() { return {}; }

        bool operator==(const Effect&) const = default;
    };

    // Why a reply was not taken: the daemon could not say what is in force, or the schema is not one this
    // filter reads. The case name is the text the filter reports.
    enum class KeptReason { daemonUnsure, unsupportedSchema };

    struct Answer {
        // The lists changed and must be applied.
        bool rulesChanged = false;
        std::optional<KeptReason> kept;
        Effect next;
        // The reply belonged to the current ask and settled it.
        bool wasAccepted = true;

        // The daemon served what is already in force; the filter restates its last report.
        [[nodiscard]] bool restatesReport() const { return wasAccepted && !rulesChanged && !kept; }

        bool operator==(const Answer&) const = default;
    };

    // Everything back to its first state except the ask numbers, which never repeat; then a new ask.
    [[nodiscard]] Effect start();
    // A doorbell ring: ask now, or once the ask that is out is settled.
    [[nodiscard]] Effect rang();
    [[nodiscard]] Answer answered(const FilterRuleSet& rules, std::int64_t askID);
    // The ask failed, got an empty or unreadable reply, or timed out: retry after 2, 4, 8 … seconds, at most
    // `longestRetryDelay`. The lists stay in force meanwhile.
    [[nodiscard]] Effect failed(std::int64_t askID);
    // Asks again unless a ring or an accepted reply has made the retry needless.
    [[nodiscard]] Effect retryFired();
    // Nothing more is asked until `start`; the lists stay as they are.
    void stop();

    // Host names and app rules the filter blocks, and the session they belong to; absent when nothing is blocked.
    [[nodiscard]] const std::vector<std::string>& hosts() const { return hosts_; }
    [[nodiscard]] const std::vector<AppRule>& apps() const { return apps_; }
    [[nodiscard]] const std::optional<Uuid>& sessionID() const { return sessionID_; }
    // What the filter watches during a break.
    [[nodiscard]] const std::vector<std::string>& watchHosts() const { return watchHosts_; }
    [[nodiscard]] const std::vector<AppRule>& watchApps() const { return watchApps_; }
    // Blocked host names plus blocked app rules.
    [[nodiscard]] std::int64_t ruleCount() const { return static_cast<std::int64_t>(hosts_.size() + apps_.size()); }

    [[nodiscard]] const std::optional<std::int64_t>& currentAsk() const { return currentAsk_; }
    [[nodiscard]] bool hasPendingRing() const { return hasPendingRing_; }
    [[nodiscard]] bool isStopped() const { return isStopped_; }
    [[nodiscard]] std::int64_t consecutiveFailures() const { return consecutiveFailures_; }

    bool operator==(const FilterRuleSync&) const = default;

private:
    [[nodiscard]] Effect newAsk();
    [[nodiscard]] bool isCurrent(std::int64_t askID) const;

    std::vector<std::string> hosts_;
    std::optional<Uuid> sessionID_;
    std::vector<std::string> watchHosts_;
    std::vector<AppRule> apps_;
    std::vector<AppRule> watchApps_;
    std::optional<std::int64_t> currentAsk_;
    bool hasPendingRing_ = false;
    bool isStopped_ = false;
    std::int64_t consecutiveFailures_ = 0;
    std::int64_t lastAskID_ = 0;
};

template <>
struct EnumCases<FilterRuleSync::KeptReason> {
    using KeptReason = FilterRuleSync::KeptReason;
    static constexpr std::array cases{std::pair{KeptReason::daemonUnsure, std::string_view("daemonUnsure")},
                                      std::pair{KeptReason::unsupportedSchema, std::string_view("unsupportedSchema")}};
};

} // namespace mirelund
