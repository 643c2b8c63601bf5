/*
 * Puts the daemon's rules in force on the platform and reports the outcome back. New rules enter
 * through `sessionRulesChanged`, which stores them, swaps the matching sets and asks `updates_`
 * whether to apply now. `applyCurrentRules` turns the stored rules into platform settings, and
 * `applySettled` takes the result, then stops, applies again or publishes a report. Shared values
 * sit behind locks of their own and are copied or swapped out, so the platform and the client are
 * called with none of those locks held.
 */
#include "FilterService/MirelundFilterProvider.h"

#include "FilterService/FittedReport.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <unistd.h>

namespace mirelund::filter {

using platform::FilterAction;
using platform::FilterError;
using platform::FilterRule;
using platform::FilterSettings;

// The provider has to be owned by a shared_ptr: `startFilter` and `applyCurrentRules` hand out
// weak pointers to it, which would be empty otherwise and turn their callbacks into no-ops.
std::shared_ptr<MirelundFilterProvider> MirelundFilterProvider::make(Environment environment) {
    return std::shared_ptr<MirelundFilterProvider>(new MirelundFilterProvider(std::move(environment)));
}

MirelundFilterProvider::MirelundFilterProvider(Environment environment)
    : environment_(std::move(environment)), inspection_(std::make_shared<const Inspection>()),
      appRules_(std::make_shared<const AppRulesInForce>()) {}

void MirelundFilterProvider::startFilter(platform::FilterCompletion completion) {
    updates_.with([](FilterApplyState& updates) { updates.start(); });
    // The provider holds the client, so callbacks holding the provider strongly would form a cycle
    // and keep both alive.
    const auto weak = weak_from_this();
    auto client = environment_.makeRulesClient({
        .onChange =
            [weak](const Rules& rules) {
                if (auto self = weak.lock()) self->sessionRulesChanged(rules);
            },
        .onUnchanged =
            [weak] {
                if (auto self = weak.lock()) self->restateLastReport();
            },
        .unresolvedApps = [weak]() -> std::int64_t {
            auto self = weak.lock();
            return self ? self->unresolved_.load() : 0;
        },
    });
    // Stored before the first apply, so that its report reaches the client; the one it replaces is released
    // here, with no lock held.
    auto previous = rulesClient_.exchange(client);
    previous.reset();
    // The client starts asking for rules only once the first settings, or the fallback, are
    // accepted. The completion is shared because `applyCurrentRules` copies this step into its
    // fallback callback, and each copy must reach the same completion.
    applyCurrentRules([log = environment_.log, client,
                       completion = std::make_shared<platform::FilterCompletion>(std::move(completion))](
                          std::optional<FilterError> error) {
        if (error) {
            log.fault("filter did not start: " + error->description);
        } else {
            log.notice(fmt::format("filter started as uid {}", ::getuid()));
            client->start();
        }
        (*completion)(std::move(error));
    });
}

void MirelundFilterProvider::stopFilter(platform::FilterStopReason reason, std::move_only_function<void()> completion) {
    environment_.log.notice(fmt::format("filter stopped, reason {}", static_cast<std::int64_t>(reason)));
    // Marked as stopped before the client is taken out, so an apply that settles later can find
    // the stop in `applySettled` and publish nothing.
    updates_.with([](FilterApplyState& updates) { updates.stop(); });
    if (auto client = rulesClient_.exchange(nullptr)) client->stop();
    completion();
}

void MirelundFilterProvider::sessionRulesChanged(const Rules& rules) {
    sessionRules_.set(rules);
    auto inspection = std::make_shared<const Inspection>(
        Inspection{FlowRules::blocking(rules.hosts), FlowRules::blocking(rules.watch)});
    auto apps = std::make_shared<const AppRulesInForce>(rules.apps, rules.watchApps);
    // The old sets are released outside the locks.
    auto oldInspection = inspection_.exchange(std::move(inspection));
    auto oldApps = appRules_.exchange(std::move(apps));
    // Asked after the rules and matching sets are in place, so an apply begun from here reads the
    // new ones. If the answer is no, the rules wait in `sessionRules_` for the next
    // `applyCurrentRules`.
    const bool applyNow = updates_.with([](FilterApplyState& updates) { return updates.configurationChanged(); });
    if (applyNow) applyCurrentRules(logFailure());
}

void MirelundFilterProvider::restateLastReport() {
    const auto report = lastReport_.copy();
    // Before the first `publish` there is nothing to repeat.
    if (!report) return;
    if (auto client = rulesClient_.copy()) client->report(*report);
}

std::vector<FilterRule> MirelundFilterProvider::filterRules(const std::vector<std::string>& sessionHosts) {
    std::vector<FilterRule> rules;
    const auto count = std::min(sessionHosts.size(), hostRuleLimit);
    rules.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        rules.push_back({platform::HostEndpoint{sessionHosts[i], 0}, FilterAction::drop});
    return rules;
}

std::vector<FilterRule> MirelundFilterProvider::watchRules(const std::vector<std::string>& hosts) {
    std::vector<FilterRule> rules;
    const auto count = std::min(hosts.size(), hostRuleLimit);
    rules.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        rules.push_back({platform::HostEndpoint{hosts[i], 0}, FilterAction::filterData});
    return rules;
}

// Takes a literal address only; a host name gives nullopt. The full prefix, 32 bits for IPv4 and
// 128 for IPv6, makes the rule cover that one address.
std::optional<FilterRule> MirelundFilterProvider::rule(std::string_view address, std::uint16_t port,
                                                       FilterAction action) {
    // `inet_pton` needs a terminated string, which a string_view does not promise.
    const std::string text(address);
    in_addr v4{};
    in6_addr v6{};
    int prefix = 0;
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        prefix = 32;
    } else if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        prefix = 128;
    } else {
        return std::nullopt;
    }
    return FilterRule{platform::NetworkEndpoint{text, port, prefix}, action};
}

// The address is from a block reserved for documentation, so the rule fills an otherwise empty
// list without matching ordinary traffic.
std::vector<FilterRule> MirelundFilterProvider::placeholderRules() {
    auto placeholder = rule("192.0.2.1", 9, FilterAction::allow);
    if (!placeholder) return {};
    return {std::move(*placeholder)};
}

MirelundFilterProvider::Then MirelundFilterProvider::logFailure() const {
    return [log = environment_.log](std::optional<FilterError> error) {
        if (error) log.error("rules not applied: " + error->description);
    };
}

void MirelundFilterProvider::applyCurrentRules(Then then) {
    // One copy serves the whole apply and travels with the callbacks, so the report names the
    // session that was applied even if newer rules arrive meanwhile.
    auto rules = sessionRules_.copy();
    auto drops = filterRules(rules.hosts);
    if (rules.hosts.size() > hostRuleLimit) {
        environment_.log.error(fmt::format("{} rules exceed the limit of {}; the last ones are dropped",
                                           rules.hosts.size(), hostRuleLimit));
    }
    // Counts drop rules after the limit plus app rules, but not watch rules or the placeholder: 3
    // hosts and 2 apps give 5, while no hosts, 4 watched hosts and 2 apps give 2. Taken before
    // `drops` is moved from.
    const auto ruleCount = static_cast<std::int64_t>(drops.size() + rules.apps.size());
    auto list = std::move(drops);
    // Watch rules go in only when no host is blocked: with 1 blocked host and 4 watched ones, the
    // list holds the single drop rule.
    if (rules.hosts.empty()) {
        auto watches = watchRules(rules.watch);
        list.insert(list.end(), watches.begin(), watches.end());
    }
    if (list.empty()) list = placeholderRules();
    // App rules have no entry in the list, so as soon as there is one, flows that match no listed
    // rule must come to the provider instead of being allowed unseen.
    const auto defaultAction =
        !rules.apps.empty() || !rules.watchApps.empty() ? FilterAction::filterData : FilterAction::allow;
    environment_.platform.apply(FilterSettings{std::move(list), defaultAction}, [weak = weak_from_this(), rules,
                                                                                 ruleCount, then = std::move(then)](
                                                                                    std::optional<FilterError> error) {
        auto self = weak.lock();
        if (!self) return then(std::move(error));
        // The fallback is for the case where no settings were ever accepted; after that, a refusal
        // goes straight to `applySettled`.
        if (error && !self->hasSettingsInForce_.copy()) {
            self->environment_.log.fault(
                fmt::format("rules refused with nothing in force: {}. Falling back to no rules, because a filter that "
                            "cannot start takes the Mac offline",
                            error->description));
            self->environment_.platform.apply(FilterSettings{{}, FilterAction::filterData},
                                              [weak, rules, error, then](std::optional<FilterError> fallback) {
                                                  auto provider = weak.lock();
                                                  if (!provider) return;
                                                  // The count shrinks to the app rules, as the
                                                  // fallback has no host rules: 5 becomes 2 for 3
                                                  // hosts and 2 apps. The first error goes into the
                                                  // report and the fallback's result to the caller, so
                                                  // a start can succeed while the daemon hears that
                                                  // its rules were refused.
                                                  provider->applySettled(rules,
                                                                         static_cast<std::int64_t>(rules.apps.size()),
                                                                         error, std::move(fallback), then);
                                              });
            return;
        }
        self->applySettled(rules, ruleCount, error, error, then);
    });
}

// `error` says whether these rules were taken and shapes the report; `outcomeForCaller` says
// whether the platform has usable settings. They differ only after a fallback.
void MirelundFilterProvider::applySettled(const Rules& session, std::int64_t ruleCount,
                                          std::optional<FilterError> error, std::optional<FilterError> outcomeForCaller,
                                          Then completion) {
    if (!outcomeForCaller) hasSettingsInForce_.set(true);
    // Called before anything is published, so on a successful start the client has been told to
    // start before it gets its first report.
    completion(std::move(outcomeForCaller));
    const auto next = updates_.with([](FilterApplyState& updates) { return updates.applyFinished(); });
    if (next == FilterApplyState::Next::stopped) return;
    // The rules changed during the apply, so this result is out of date and is not reported. The
    // completion has already been called, so the new round only logs a failure.
    if (next == FilterApplyState::Next::applyAgain) {
        applyCurrentRules(logFailure());
        return;
    }
    if (!error) environment_.log.notice(fmt::format("rules applied: none, {} session domains", session.hosts.size()));
    publish(FilterReport::capable(error ? FilterReport::Outcome::applyFailed : FilterReport::Outcome::applied,
                                  session.sessionID, ruleCount, environment_.filterVersion,
                                  error ? std::optional<std::string>(error->description) : std::nullopt,
                                  unresolved_.load()));
}

// No method here clears the reason once it is set, so from now on `publish` sends the failure in
// place of whatever report it is given, even after a successful apply.
void MirelundFilterProvider::cannotFilter(const FilterError& error) {
    const auto why = "no packet is filtered: " + error.description;
    environment_.log.fault(why);
    cannotFilter_.set(why);
    publish(*failureReport());
}

std::optional<FilterReport> MirelundFilterProvider::failureReport() const {
    auto why = cannotFilter_.copy();
    if (!why) return std::nullopt;
    // Rules put in force on a platform that filters nothing are in force nowhere.
    return FilterReport::capable(FilterReport::Outcome::applyFailed, std::nullopt, 0, environment_.filterVersion,
                                 std::move(*why), unresolved_.load());
}

void MirelundFilterProvider::publish(FilterReport report) {
    // The failure takes precedence first and the result is then cut to size, so the stored copy
    // that `restateLastReport` sends again already fits. It is stored even when there is no client
    // to send it.
    report = fittedReport(failureReport().value_or(std::move(report)));
    lastReport_.set(report);
    if (auto client = rulesClient_.copy()) client->report(std::move(report));
}

} // namespace mirelund::filter
