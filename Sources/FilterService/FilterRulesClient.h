#pragma once

#include "FilterService/RulesClientLink.h"
#include "FilterService/RulesConnection.h"
#include "MirelundCore/AppRule.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/FilterRuleSync.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::filter {

// The filter's link to the daemon's rules service. It asks for the rules at start, whenever the daemon's
// doorbell rings (heard, or caught by a check every 15 s) and after a failed ask (2, 4, 8 … 60 s later), never
// otherwise; it hands changed rules to `onChange` and tells `onUnchanged` of an accepted answer that changed
// nothing; and it sends reports one way. A rule set it cannot take (another schema, a daemon unsure of what is
// in force) keeps the rules and is reported as kept. An ask unanswered within 10 s has failed; its late answer
// changes nothing.
//
// Every step runs on the client's own serial queue, so its state needs no lock; `start`, `stop` and `report`
// may be called from any thread and return at once, and the callbacks run on that queue. Steps scheduled
// before a stop still run and find the client stopped; reports posted after a stop are dropped, but a report
// posted before `start` is sent, opening the connection itself. Work still queued when the client is destroyed
// does nothing.
class FilterRulesClient final : public RulesClientLink, public std::enable_shared_from_this<FilterRulesClient> {
public:
    static constexpr auto checkInterval = std::chrono::seconds(15);
    static constexpr auto checkLeeway = std::chrono::seconds(1);
    static constexpr auto askLimit = std::chrono::seconds(10);

    // The five rule lists, as the provider takes them.
    struct Rules {
        std::vector<std::string> hosts;
        std::optional<Uuid> sessionID;
        std::vector<std::string> watch;
        std::vector<AppRule> apps;
        std::vector<AppRule> watchApps;

        bool operator==(const Rules&) const = default;
    };

    struct Callbacks {
        std::function<void(const Rules&)> onChange;
        std::function<void()> onUnchanged;
        std::function<std::int64_t()> unresolvedApps;
    };

    struct Environment {
        std::unique_ptr<platform::SerialQueue> queue;
        OpenRulesConnection openConnection;
        RulesDoorbell doorbell;
        platform::Logger log; // the filter's "rules" category
        std::string filterVersion;
    };

    [[nodiscard]] static std::shared_ptr<FilterRulesClient> make(Environment environment, Callbacks callbacks);
    ~FilterRulesClient() override;

    void start() override;
    void stop() override;
    void report(FilterReport report) override;

    // The filter's version in reports: "<short version>/<build>", "unknown" and "?" standing in for either
    // that is missing.
    [[nodiscard]] static std::string filterVersion(std::optional<std::string> shortVersion,
                                                   std::optional<std::string> build);

private:
    FilterRulesClient(Environment environment, Callbacks callbacks);

    // All of these run on the queue.
    void startOnQueue();
    void stopOnQueue();
    void listenForTheDoorbell();
    void doorbellRang();
    void checkTheDoorbell();
    void run(FilterRuleSync::Effect effect);
    void ask(std::int64_t id);
    void askFailed(std::int64_t id, const std::string& line);
    void handleReply(std::optional<std::string> data, std::int64_t id);
    void send(const FilterReport& report);
    RulesConnection* currentConnection();
    // Runs `step` on the queue after `delay`, while the client lives.
    void later(platform::Duration delay, std::function<void(FilterRulesClient&)> step);
    // Posts `step` to the queue, to run while the client lives.
    void onQueue(std::function<void(FilterRulesClient&)> step);

    Environment environment_;
    Callbacks callbacks_;
    FilterRuleSync sync_;
    std::unique_ptr<RulesConnection> connection_;
    std::int64_t connectionGeneration_ = 0;
    RulesDoorbell::Registration doorbellRegistration_;
    std::optional<RulesDoorbell::Check> check_;
    platform::Cancellable checkTimer_;
    // Delayed steps in flight (time-outs, retries), each removed when it runs.
    std::map<std::uint64_t, platform::Cancellable> scheduled_;
    std::uint64_t nextScheduled_ = 0;
};

} // namespace mirelund::filter
