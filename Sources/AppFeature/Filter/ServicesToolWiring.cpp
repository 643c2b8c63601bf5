/*
 * Gathers the bundle's contents path, the system root, the logger and the main queue into one
 * immutable object that the filter's clients share.
 */
#include "AppFeature/Filter/ServicesToolWiring.h"

#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/Bundle.h"
#include "MirelundCore/Identities.h"

namespace mirelund::app {

std::shared_ptr<const ServicesToolWiring> ServicesToolWiring::live(const platform::DependencyValues& values) {
    const auto environment = values[appEnvironment];
    // The queue is borrowed through a raw pointer: it must outlive each holder of this wiring,
    // which the shared_ptr does not ensure.
    return std::make_shared<const ServicesToolWiring>(ServicesToolWiring{
        .contents = Bundle::main().url / "Contents",
        .root = environment.root,
        .log = platform::Logger(environment.logSink, LogSubsystem::filter(), "installer"),
        .mainQueue = &values.mainQueue(),
        .logSink = environment.logSink,
    });
}

} // namespace mirelund::app
