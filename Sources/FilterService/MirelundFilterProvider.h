#pragma once

#include "FilterService/FilterRulesClient.h"
#include "FilterService/FlowIdentifying.h"
#include "FilterService/Guarded.h"
#include "FilterService/RulesClientLink.h"
#include "MirelundCore/AppRulesInForce.h"
#include "MirelundCore/BoundedMemory.h"
#include "MirelundCore/FilterApplyState.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/FlowRules.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Log/Logger.h"
#include "Platform/NetFilter/NetFilter.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace mirelund::filter {

// The content filter's provider: it keeps the rules its rules client fetches from the daemon, turns them into
// the platform's filter settings and reports what it applied, and gives a verdict on every flow and piece of
// flow data the platform hands it, naming a flow's apps through `identity`.
//
// Applies never overlap: changes that arrive during one fold into at most one more, which reads the latest
// rules when it starts. When no settings were ever in force and an apply is refused, it falls back to settings
// without rules (default filter data), since a filter that cannot start cuts the machine off; the report then
// says the apply failed. When the daemon's rules are unchanged, the last report is sent again, so the daemon
// always holds a fresh one. A report is cut to the size the daemon takes. Host drop rules and host watch rules
// are each bounded at 1000; hosts beyond are logged and only the flow verdicts still see them.
//
// Flow verdicts use the new host and app sets from the moment the rules change, before the settings are in
// force. Apps are resolved only while app rules are in force. Flows watched because of their app are remembered
// (at most 4096, the oldest forgotten) until a verdict drops or releases them or a direction completes; during
// a break the session's hosts and apps are only watched, so at the break's end the next data of each such flow
// is dropped ("break cut: dropped a flow").
//
// Every field that changes has a lock of its own, held only for a copy or a small computation, never two at
// once and never across a call into the platform, the rules client, the flow identity or the logger; so the
// platform may call every operation from many threads at once. A stop keeps the rules, sets and counts; an
// apply that settles after it sends no report and starts no further apply. Callbacks from a rules client or
// the platform that arrive after the provider is gone do nothing. Must be made by `make`.
class MirelundFilterProvider final : public platform::FilterProvider,
                                     public std::enable_shared_from_this<MirelundFilterProvider> {
public:
    using Rules = FilterRulesClient::Rules;
    using MakeRulesClient = std::function<std::shared_ptr<RulesClientLink>(FilterRulesClient::Callbacks)>;

    static constexpr std::size_t hostRuleLimit = 1000;
    static constexpr std::int64_t watchedFlowCapacity = 4096;
    static constexpr std::size_t peekBytes = 131072;

    struct Environment {
        platform::NetFilter& platform; // outlives the provider
        FlowIdentifying& identity;     // outlives the provider
        MakeRulesClient makeRulesClient;
        platform::Logger log; // the filter's "filter" category
        std::string filterVersion;
    };

    [[nodiscard]] static std::shared_ptr<MirelundFilterProvider> make(Environment environment);

    void startFilter(platform::FilterCompletion completion) override;
    void stopFilter(platform::FilterStopReason reason, std::move_only_function<void()> completion) override;
    [[nodiscard]] platform::NewFlowVerdict handleNewFlow(const platform::FilterFlow& flow) override;
    [[nodiscard]] platform::DataVerdict handleInboundData(const platform::FilterFlow& flow, std::size_t offset,
                                                          std::span<const std::byte> bytes) override;
    [[nodiscard]] platform::DataVerdict handleOutboundData(const platform::FilterFlow& flow, std::size_t offset,
                                                           std::span<const std::byte> bytes) override;
    [[nodiscard]] platform::DataVerdict handleInboundDataComplete(const platform::FilterFlow& flow) override;
    [[nodiscard]] platform::DataVerdict handleOutboundDataComplete(const platform::FilterFlow& flow) override;

    // The settings' rules for hosts to drop, and to watch: one per host in order, at most `hostRuleLimit`.
    [[nodiscard]] static std::vector<platform::FilterRule> filterRules(const std::vector<std::string>& sessionHosts);
    [[nodiscard]] static std::vector<platform::FilterRule> watchRules(const std::vector<std::string>& hosts);
    // A rule for a literal IPv4 or IPv6 address (prefix 32 or 128); nothing for any other text.
    [[nodiscard]] static std::optional<platform::FilterRule> rule(std::string_view address, std::uint16_t port,
                                                                  platform::FilterAction action);
    // The one rule of settings that have nothing else: allow 192.0.2.1 port 9, which no flow uses.
    [[nodiscard]] static std::vector<platform::FilterRule> placeholderRules();
    // The flow's host: a socket flow's remote host name, else its URL's host.
    [[nodiscard]] static std::optional<std::string_view> host(const platform::FilterFlow& flow);

    // The platform cannot filter at all (its packets never reach the provider): logged, and every report from
    // now on says that the rules failed and none are in force, so the daemon's health shows it.
    void cannotFilter(const platform::FilterError& error);

    // How many audit tokens failed to resolve since the provider was made.
    [[nodiscard]] std::int64_t unresolvedCount() const { return unresolved_.load(); }

private:
    explicit MirelundFilterProvider(Environment environment);

    struct Inspection {
        FlowRules blocking;
        FlowRules watching;
    };
    using Then = std::function<void(std::optional<platform::FilterError>)>;

    void sessionRulesChanged(const Rules& rules);
    void restateLastReport();
    void applyCurrentRules(Then then);
    void applySettled(const Rules& session, std::int64_t ruleCount, std::optional<platform::FilterError> error,
                      std::optional<platform::FilterError> outcomeForCaller, Then completion);
    [[nodiscard]] Then logFailure() const;
    // Keeps `report` to send again while the rules are unchanged, and sends it; the failure in its place once
    // the platform cannot filter.
    void publish(FilterReport report);
    [[nodiscard]] std::optional<FilterReport> failureReport() const;

    [[nodiscard]] std::vector<ResolvedApp> resolvedApps(const platform::FilterFlow& flow);
    [[nodiscard]] platform::DataVerdict verdict(const platform::FilterFlow& flow, std::optional<std::size_t> passing);
    void forget(const platform::FilterFlow& flow);

    Environment environment_;
    Guarded<FilterApplyState> updates_;
    Guarded<Rules> sessionRules_;
    // Shared and never changed once made, so that a flow copies a pointer, not the sets, under the lock.
    Guarded<std::shared_ptr<const Inspection>> inspection_;
    Guarded<std::shared_ptr<const AppRulesInForce>> appRules_;
    Guarded<BoundedMemory<Uuid, std::vector<ResolvedApp>>> watchedFlows_{
        BoundedMemory<Uuid, std::vector<ResolvedApp>>(watchedFlowCapacity)};
    // The flow sources that could not be read, not those that run no app. Only ever raised; a counter needs no
    // more than an atomic.
    std::atomic<std::int64_t> unresolved_{0};
    Guarded<bool> hasSettingsInForce_{false};
    Guarded<std::optional<FilterReport>> lastReport_;
    // Why the platform cannot filter; once set, every report is of that failure.
    Guarded<std::optional<std::string>> cannotFilter_;
    // Set by start, cleared by stop, read by reports sent from apply completions and the client's queue.
    Guarded<std::shared_ptr<RulesClientLink>> rulesClient_;
};

} // namespace mirelund::filter
