// MirelundFilter: the content filter, run as a root service. Its rules come from the daemon under
// MIRELUND_ROOT (the real system when unset).
//
// No live platform is built into this program yet, so it filters nothing by itself. For tests and the demo,
// "--test-platform <fifo>" runs it over the in-process platform, which drops no packet and takes synthetic
// flows from the FIFO. That form is refused unless MIRELUND_ROOT names a sandbox root, so that no installed
// filter serving the real system can be talked into filtering nothing while it looks at work.

#include "FilterService/FilterRulesClient.h"
#include "FilterService/FlowScript.h"
#include "FilterService/LiveFlowIdentity.h"
#include "FilterService/LiveRulesConnection.h"
#include "FilterService/MirelundFilterMain.h"
#include "MirelundCore/Identities.h"
#include "Platform/AppIdentity/EmbeddedAppIdentity.h"
#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/NetFilter/InProcessNetFilter.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/LiveSerialQueue.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace {

// A misconfigured start, as the system's exit codes name it.
constexpr int kConfigurationError = 78;
constexpr std::string_view kTestPlatformFlag = "--test-platform";

} // namespace

int main(int argc, char** argv) {
    using namespace mirelund;
    platform::ignoreBrokenPipeSignal();
    filter::MirelundFilterMain::blockStopSignals();
    const auto root = platform::SystemRoot::fromEnvironmentValue(std::getenv(platform::kSystemRootVariable.data()));
    if (!root) {
        std::cerr << "MirelundFilter: " << root.error().describe() << '\n';
        return kConfigurationError;
    }
    if (argc != 3 || argv[1] != kTestPlatformFlag) {
        std::cerr << "MirelundFilter: no live filter platform is built in; only \"" << kTestPlatformFlag
                  << " <fifo>\" under a sandbox MIRELUND_ROOT runs\n";
        return kConfigurationError;
    }
    if (*root == platform::SystemRoot::system()) {
        std::cerr << "MirelundFilter: the test platform filters nothing and runs only under a sandbox "
                     "MIRELUND_ROOT\n";
        return kConfigurationError;
    }

    const auto sink = std::make_shared<platform::StderrLogSink>();
    const platform::Logger log(sink, LogSubsystem::filter(), "filter");
    const platform::Logger rulesLog(sink, LogSubsystem::filter(), "rules");
    log.fault("test platform: no packet is filtered");

    const platform::LiveCodeChecker checker;
    const platform::EmbeddedAppIdentity appIdentity;
    filter::LiveFlowIdentity identity(appIdentity);
    platform::InProcessNetFilter netFilter;
    netFilter.setOnApplied([log](const platform::FilterSettings& settings) {
        log.notice("settings in force: " + platform::describe(settings));
    });
    const auto version = filter::FilterRulesClient::filterVersion(MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER);
    const auto openConnection = filter::liveRulesConnections(*root, checker, rulesLog);
    const auto doorbell = filter::RulesDoorbell::live(*root);
    platform::LiveSerialQueue flowQueue(std::string(FilterIdentity::bundleID) + ".flows");
    std::unique_ptr<filter::FlowScript> script;
    filter::MirelundFilterMain::run(
        {
            .platform = netFilter,
            .identity = identity,
            .makeRulesClient = [&](filter::FilterRulesClient::Callbacks callbacks) {
                return filter::FilterRulesClient::make(
                    {
                        .queue = std::make_unique<platform::LiveSerialQueue>("com.example.mirelund.filter.rules"),
                        .openConnection = openConnection,
                        .doorbell = doorbell,
                        .log = rulesLog,
                        .filterVersion = version,
                    },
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
