// The filter decides a verdict for every new flow while apps are blocked; these measure that decision against
// a full rule set: 500 blocked or watched names and 64 app rules.

#include "MirelundCore/AppRulesInForce.h"
#include "MirelundCore/FlowInspection.h"
#include "MirelundCore/FlowRules.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace mirelund {
namespace {

std::vector<std::string> fullDomainList() {
    std::vector<std::string> names;
    for (int index = 0; index < 500; ++index)
        names.push_back(index % 5 == 0 ? "www.site" + std::to_string(index) + ".example.net"
                                       : "site" + std::to_string(index) + ".com");
    return names;
}

std::vector<AppRule> fullAppList() {
    std::vector<AppRule> rules;
    for (int index = 0; index < 64; ++index) {
        const auto number = std::to_string(index);
        rules.push_back({.bundleID = "com.vendor" + number + ".app" + number,
                         .teamID = "TEAM" + std::string(6 - number.size(), '0') + number,
                         .name = "App " + number});
    }
    return rules;
}

const FlowRules& fullFlowRules() {
    static const FlowRules rules = FlowRules::blocking(fullDomainList());
    return rules;
}

const AppRulesInForce& fullAppRules() {
    static const AppRulesInForce rules(fullAppList(), {});
    return rules;
}

// A flow from an app no rule names, as most flows are: the source and its responsible app.
const std::vector<ResolvedApp> kUnlistedApps = {{"com.other.browser.helper", "OTHER00001"},
                                                {"com.other.browser", "OTHER00001"}};
const std::vector<ResolvedApp> kBlockedApp = {{"com.vendor63.app63.networking", "TEAM000063"}};

// The floor of an exact-match verdict: one probe of the set with a name already in normal form.
void hashProbe(benchmark::State& state) {
    const auto& rules = fullFlowRules();
    std::string host = "site499.com";
    for (auto _ : state) {
        // Hidden from the optimiser, so the hash is computed on every probe as a verdict must.
        benchmark::DoNotOptimize(host);
        benchmark::DoNotOptimize(rules.blocked.find(std::string_view(host)));
    }
}
BENCHMARK(hashProbe);

void hostVerdict(benchmark::State& state, std::string host) {
    const auto& rules = fullFlowRules();
    for (auto _ : state) {
        benchmark::DoNotOptimize(host);
        benchmark::DoNotOptimize(rules.verdict(host));
    }
}
BENCHMARK_CAPTURE(hostVerdict, exactMatch, std::string("site499.com"));
BENCHMARK_CAPTURE(hostVerdict, subdomainMatch, std::string("cdn.static.site498.com"));
BENCHMARK_CAPTURE(hostVerdict, miss, std::string("cdn.static.unlisted-site.org"));
BENCHMARK_CAPTURE(hostVerdict, missUpperCaseWithDot, std::string("CDN.Static.Unlisted-Site.ORG."));

void appVerdict(benchmark::State& state, const std::vector<ResolvedApp>* apps) {
    const auto& rules = fullAppRules();
    for (auto _ : state) benchmark::DoNotOptimize(rules.verdict(*apps));
}
BENCHMARK_CAPTURE(appVerdict, unlistedApps, &kUnlistedApps);
BENCHMARK_CAPTURE(appVerdict, blockedHelper, &kBlockedApp);

// The whole decision for a new flow: the app verdict, then the watched names.
void newFlowVerdict(benchmark::State& state, const std::vector<ResolvedApp>* apps) {
    const auto& appRules = fullAppRules();
    const auto& watching = fullFlowRules();
    const std::string host = "cdn.static.unlisted-site.org";
    for (auto _ : state) benchmark::DoNotOptimize(FlowInspection::newFlow(host, watching, appRules.verdict(*apps)));
}
BENCHMARK_CAPTURE(newFlowVerdict, unlistedApps, &kUnlistedApps);
BENCHMARK_CAPTURE(newFlowVerdict, blockedHelper, &kBlockedApp);

// The decision at a flow's next data, with full blocked and watched lists: the app verdict, then both.
void dataVerdict(benchmark::State& state) {
    const auto& appRules = fullAppRules();
    const auto& names = fullFlowRules();
    const std::string host = "cdn.static.unlisted-site.org";
    for (auto _ : state)
        benchmark::DoNotOptimize(FlowInspection::data(host, names, names, appRules.verdict(kUnlistedApps)));
}
BENCHMARK(dataVerdict);

void buildRules(benchmark::State& state) {
    const auto domains = fullDomainList();
    const auto apps = fullAppList();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FlowRules::blocking(domains));
        benchmark::DoNotOptimize(AppRulesInForce(apps, {}));
    }
}
BENCHMARK(buildRules);

} // namespace
} // namespace mirelund
