// The filter provider's verdict on a new flow while apps are blocked, as the platform asks for it: from 8
// threads at once, with the flow's app named through the flow identity, either from its cache (a process seen
// before) or at first sight (every flow from a process not in the cache). Beside them, the platform's own cost
// of naming a process at first sight, read from /proc and the executable. The core's decision alone is
// FlowVerdictBenchmarks' newFlowVerdict.

#include "FilterService/LiveFlowIdentity.h"
#include "FilterService/MirelundFilterProvider.h"
#include "Platform/AppIdentity/EmbeddedAppIdentity.h"
#include "Platform/Log/Logger.h"
#include "Platform/NetFilter/InProcessNetFilter.h"
#include "Platform/Testing/MappedAppIdentity.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace mirelund::filter {
namespace {

class DiscardingSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord&) override {}
};

class SilentRulesClient final : public RulesClientLink {
public:
    void start() override {}
    void stop() override {}
    void report(FilterReport) override {}
};

// Distinct processes each thread's first-sight flows come from; 8 threads' worth is far more than the
// identity's cache holds, so every look-up misses it.
constexpr int kProcessesPerThread = 4096;

struct Setup {
    Setup() {
        for (pid_t pid = 1; pid <= 8; ++pid) apps.set(pid, 1, {"com.other.browser", "OTHER00001"});
        std::vector<AppRule> blocked;
        for (int i = 0; i < 64; ++i)
            blocked.push_back(
                {.bundleID = "com.vendor" + std::to_string(i) + ".app", .teamID = "TEAM000000", .name = "App"});
        std::vector<std::string> hosts;
        for (int i = 0; i < 500; ++i) hosts.push_back("site" + std::to_string(i) + ".com");
        const FilterRulesClient::Rules rules{hosts, Uuid::random(), {}, blocked, {}};
        provider = MirelundFilterProvider::make({
            .platform = platform,
            .identity = identity,
            // A client that hands the rules over at once, as one would after its first answer.
            .makeRulesClient =
                [rules](FilterRulesClient::Callbacks callbacks) {
                    callbacks.onChange(rules);
                    return std::make_shared<SilentRulesClient>();
                },
            .log = platform::Logger(std::make_shared<DiscardingSink>(), "bench", "filter"),
            .filterVersion = "1.0.0/1",
        });
        (void)platform.start(*provider);
    }

    platform::InProcessNetFilter platform;
    platform::testing::MappedAppIdentity apps;
    LiveFlowIdentity identity{apps};
    std::shared_ptr<MirelundFilterProvider> provider;
};

Setup& setup() {
    static Setup made;
    return made;
}

[[nodiscard]] platform::FilterFlow flowFrom(pid_t pid) {
    platform::FilterFlow flow;
    flow.remoteHostname = "cdn.static.unlisted-site.org";
    const auto token = platform::testing::MappedAppIdentity::token(pid, 1).bytes();
    flow.sourceAppAuditToken.emplace(token.begin(), token.end());
    return flow;
}

void providerNewFlowCached(benchmark::State& state) {
    auto& s = setup();
    const auto flow = flowFrom(static_cast<pid_t>(state.thread_index() % 8 + 1));
    for (auto _ : state) benchmark::DoNotOptimize(s.provider->handleNewFlow(flow));
}
BENCHMARK(providerNewFlowCached)->Threads(8)->UseRealTime();

void providerNewFlowFirstSight(benchmark::State& state) {
    auto& s = setup();
    std::vector<platform::FilterFlow> flows;
    for (int i = 0; i < kProcessesPerThread; ++i)
        flows.push_back(flowFrom(static_cast<pid_t>(100 + state.thread_index() * kProcessesPerThread + i)));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.provider->handleNewFlow(flows[next]));
        next = next + 1 == flows.size() ? 0 : next + 1;
    }
}
BENCHMARK(providerNewFlowFirstSight)->Threads(8)->UseRealTime();

void liveIdentityFirstSight(benchmark::State& state) {
    const platform::EmbeddedAppIdentity identities;
    const auto token = platform::ProcessToken::ofProcess(::getpid()).value();
    for (auto _ : state) benchmark::DoNotOptimize(identities.identityOf(token));
}
BENCHMARK(liveIdentityFirstSight);

} // namespace
} // namespace mirelund::filter
