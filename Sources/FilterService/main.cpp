// MirelundFilter: the content filter, run as a root service. Its rules come from the daemon under
// MIRELUND_ROOT (the real system when unset).
//
// Without arguments it filters this network namespace's packets through the live platform (QueueNetFilter),
// naming each flow's app by the installed apps under the root, indexed again whenever their folders change.
// It does so only while the content-filter configuration under the root (mirelund-services writes it) is
// enabled: started without it, it exits at once; when it is switched off, it removes its table and exits.
// For tests and the demo, "--test-platform <fifo>" runs it over the in-process platform instead, which drops no
// packet and takes synthetic flows from the FIFO. That form is refused unless MIRELUND_ROOT names a sandbox root,
// so that no installed filter serving the real system can be talked into filtering nothing while it looks at
// work.

#include "FilterService/FilterRulesClient.h"
#include "FilterService/FlowScript.h"
#include "FilterService/LiveFlowIdentity.h"
#include "FilterService/LiveRulesConnection.h"
#include "FilterService/MirelundFilterMain.h"
#include "MirelundCore/FileWatcher.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceCommandLine.h"
#include "Platform/AppIdentity/DesktopAppIdentity.h"
#include "Platform/AppIdentity/EmbeddedAppIdentity.h"
#include "Platform/AppIdentity/SocketProcesses.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/NetFilter/FlowSocket.h"
#include "Platform/NetFilter/InProcessNetFilter.h"
#include "Platform/NetFilter/QueueNetFilter.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Services/FilteringConfiguration.h"

#include <signal.h>
#include <unistd.h>
#include <sysexits.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string_view>

namespace {

// A misconfigured start, and one refused because another filter runs, as the system's exit codes name them.
constexpr std::string_view kTestPlatformFlag = "--test-platform";
// How long the application folders stay quiet before the apps are indexed again.
constexpr std::chrono::seconds kAppsDebounce{2};
// The configuration is replaced whole; one event is all a switch makes.
constexpr std::chrono::milliseconds kConfigurationDebounce{100};

} // namespace

namespace {

using namespace mirelund;

[[nodiscard]] filter::FilterRulesClient::Environment
rulesEnvironment(const platform::SystemRoot& root, const platform::Logger& rulesLog, const std::string& version) {
    return {
        .queue = std::make_unique<platform::LiveSerialQueue>("com.example.mirelund.filter.rules"),
        .openConnection = filter::liveRulesConnections(root, rulesLog),
        .doorbell = filter::RulesDoorbell::live(root),
        .log = rulesLog,
        .filterVersion = version,
    };
}

// The holders' audit tokens as the live platform takes them: the first names the flow, the others share its
// socket and are judged beside it.
[[nodiscard]] platform::QueueNetFilter::Source sourceOf(const std::vector<platform::ProcessToken>& holders) {
    platform::QueueNetFilter::Source source;
    for (const auto& holder : holders) {
        const auto bytes = holder.bytes();
        std::vector<std::byte> token(bytes.begin(), bytes.end());
        if (source.token) source.sharers.push_back(std::move(token));
        else source.token = std::move(token);
    }
    return source;
}

// The processes holding the flow's socket; their apps worked out as well, so that the provider then names
// them from memory.
[[nodiscard]] platform::QueueNetFilter::Source sourceToken(platform::SocketProcesses& processes,
                                                           filter::LiveFlowIdentity& identity,
                                                           const platform::FlowEndpoints& flow) {
    const auto socket = platform::socketOfFlow(flow);
    if (!socket) return {};
    const auto holders = processes.processesOf(socket->inode);
    if (!holders) return {.undetermined = true};
    for (const auto& holder : *holders) (void)identity.resolve(holder.bytes());
    return sourceOf(*holders);
}

// The same when every holder and its app are known already; else the socket's owner, when found.
[[nodiscard]] platform::QueueNetFilter::KnownSource knownSource(platform::SocketProcesses& processes,
                                                                filter::LiveFlowIdentity& identity,
                                                                const platform::FlowEndpoints& flow) {
    const auto socket = platform::socketOfFlow(flow);
    if (!socket) return {};
    const auto holders = processes.knownProcessesOf(socket->inode);
    const auto remembered = [&identity](const platform::ProcessToken& holder) {
        return identity.remembers(holder.bytes());
    };
    if (holders.empty() || !std::all_of(holders.begin(), holders.end(), remembered)) return {.user = socket->uid};
    return {.source = sourceOf(holders)};
}

// Whether traffic is to go through the filter: only while its configuration is saved, enabled and root's.
[[nodiscard]] bool filteringConfigured(const std::filesystem::path& configuration) {
    const auto saved = platform::FilteringConfiguration::read(configuration);
    return saved && *saved && (*saved)->enabled;
}

[[noreturn]] void runLive(const platform::SystemRoot& root) {
    const auto sink = std::make_shared<platform::StderrLogSink>();
    const platform::Logger log(sink, LogSubsystem::filter(), "filter");
    const platform::Logger rulesLog(sink, LogSubsystem::filter(), "rules");

    // Switched off, removed or not to be trusted, the configuration takes the table away: the stop path removes
    // it, the process ends, and traffic flows unfiltered until the configuration is enabled and the filter is
    // started again.
    const auto configuration = platform::FilteringConfiguration::path(root);
    if (!filteringConfigured(configuration)) {
        log.notice("filtering is not switched on in its configuration; not filtering");
        std::fflush(stderr);
        ::_exit(0);
    }
    platform::LiveSerialQueue configurationQueue(std::string(FilterIdentity::bundleID) + ".configuration");
    FileWatcher following(
        configuration, configurationQueue, kConfigurationDebounce,
        [configuration, log] {
            if (filteringConfigured(configuration)) return;
            log.notice("filtering was switched off in its configuration; stopping");
            ::kill(::getpid(), SIGTERM);
        },
        sink);
    following.start();

    platform::ExecutableDigests digests;
    platform::LiveSerialQueue appsQueue(std::string(FilterIdentity::bundleID) + ".apps");
    // Apps installed while the filter runs are named from then on; processes named before are named again.
    filter::LiveFlowIdentity* namedFlows = nullptr;
    platform::InstalledAppsWatch apps(root, digests, appsQueue, kAppsDebounce,
                                      [log, &namedFlows](const std::string& line) {
                                          log.notice(line);
                                          if (namedFlows) namedFlows->forgetAll();
                                      });
    apps.start();
    const platform::DesktopAppIdentity appIdentity(apps, digests);
    filter::LiveFlowIdentity identity(appIdentity);
    appsQueue.post([&namedFlows, &identity] { namedFlows = &identity; });
    platform::SocketProcesses processes;
    platform::QueueNetFilter netFilter({
        .sourceToken = [&](const platform::FlowEndpoints& flow) { return sourceToken(processes, identity, flow); },
        .knownSource = [&](const platform::FlowEndpoints& flow) { return knownSource(processes, identity, flow); },
        .log = [log](const std::string& line) { log.error("packet queue: " + line); },
        .onApplied =
            [log](const platform::FilterSettings& settings) {
                log.notice("settings in force: " + platform::describe(settings));
            },
    });
    const auto version = filter::FilterRulesClient::filterVersion(MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER);
    filter::MirelundFilterMain::run(
        {
            .platform = netFilter,
            .identity = identity,
            .makeRulesClient =
                [&](filter::FilterRulesClient::Callbacks callbacks) {
                    return filter::FilterRulesClient::make(rulesEnvironment(root, rulesLog, version),
                                                           std::move(callbacks));
                },
            .log = log,
            .filterVersion = version,
        },
        [&](filter::MirelundFilterProvider& provider) {
            if (auto error = netFilter.begin(provider)) provider.cannotFilter(*error);
        },
        [&] { netFilter.end(); });
}

} // namespace

int main(int argc, char** argv) {
    using namespace mirelund;
    const ServiceCommandLine commandLine{.program = "MirelundFilter",
                                         .version = MIRELUND_MARKETING_VERSION,
                                         .build = MIRELUND_BUILD_NUMBER,
                                         .summary = "Mirelund's content filter: as root, it lets no new connection "
                                                    "of a blocked site or app leave\nthis computer. systemd starts "
                                                    "it once the filter is installed. --test-platform reads\nmade-up "
                                                    "connections from a pipe instead, under a sandbox MIRELUND_ROOT.\n",
                                         .option = kTestPlatformFlag,
                                         .operand = "<fifo>"};
    if (const auto status = commandLine.answer(std::span(argv + 1, argc - 1))) return *status;
    platform::ignoreBrokenPipeSignal();
    filter::MirelundFilterMain::blockStopSignals();
    const auto root = platform::SystemRoot::fromEnvironmentValue(std::getenv(platform::kSystemRootVariable.data()));
    if (!root) {
        std::cerr << "MirelundFilter: " << root.error().describe() << '\n';
        return EX_CONFIG;
    }
    // With arguments, the command line is the test platform's form, as the answer above let through.
    if (argc != 1 && *root == platform::SystemRoot::system()) {
        std::cerr << "MirelundFilter: the test platform filters nothing and runs only under a sandbox "
                     "MIRELUND_ROOT\n";
        return EX_CONFIG;
    }
    const auto instance = filter::MirelundFilterMain::claimInstance(*root);
    if (!instance) {
        std::cerr << "MirelundFilter: not starting: " << instance.error().reason << '\n';
        return EX_TEMPFAIL;
    }
    if (argc == 1) runLive(*root);

    const auto sink = std::make_shared<platform::StderrLogSink>();
    const platform::Logger log(sink, LogSubsystem::filter(), "filter");
    const platform::Logger rulesLog(sink, LogSubsystem::filter(), "rules");
    log.fault("test platform: no packet is filtered");

    const platform::EmbeddedAppIdentity appIdentity;
    filter::LiveFlowIdentity identity(appIdentity);
    platform::InProcessNetFilter netFilter;
    netFilter.setOnApplied([log](const platform::FilterSettings& settings) {
        log.notice("settings in force: " + platform::describe(settings));
    });
    const auto version = filter::FilterRulesClient::filterVersion(MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER);
    platform::LiveSerialQueue flowQueue(std::string(FilterIdentity::bundleID) + ".flows");
    std::unique_ptr<filter::FlowScript> script;
    filter::MirelundFilterMain::run(
        {
            .platform = netFilter,
            .identity = identity,
            .makeRulesClient =
                [&](filter::FilterRulesClient::Callbacks callbacks) {
                    return filter::FilterRulesClient::make(rulesEnvironment(*root, rulesLog, version),
                                                           std::move(callbacks));
                },
            .log = log,
            .filterVersion = version,
        },
        [&](filter::MirelundFilterProvider& provider) {
            auto opened = filter::FlowScript::open(argv[2], flowQueue, netFilter, provider, log);
            if (!opened) {
                log.fault("flows not read: " + opened.error());
                return;
            }
            script = std::move(*opened);
        });
}
