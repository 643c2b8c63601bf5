/*
 * Supplies the live root, queue maker and log sink, and derives from them the loggers and the
 * daemon connection's settings.
 */
#include "DaemonClient/AppEnvironment.h"

#include "MirelundCore/Identities.h"
#include "Platform/Ipc/RootService.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Runtime/LiveSerialQueue.h"

namespace mirelund::app {

platform::Logger AppEnvironment::logger(std::string_view category) const {
    return platform::Logger(logSink, std::string(AppIdentity::bundleID), std::string(category));
}

DaemonConnection::Settings AppEnvironment::daemonConnection(const platform::DependencyValues& values) const {
    // The machine service's name is a plain file name, so its socket path always exists.
    auto socket = platform::socketPath(DaemonIdentity::machServiceName, root).value();
    // The check is made from the socket path before the return statement moves that path away.
    auto check = platform::requireRootService(socket);
    return {std::move(socket), std::move(check), values.main(), makeQueue, logger("xpc")};
}

AppEnvironment AppEnvironmentKey::liveValue(const platform::DependencyValues&) {
    // The maker gives a new queue on each call, owned by its caller, while the one log sink is
    // shared by the loggers made from this environment.
    return {
        platform::SystemRoot::system(),
        [](std::string label) { return std::make_unique<platform::LiveSerialQueue>(std::move(label)); },
        std::make_shared<platform::StderrLogSink>(),
    };
}

} // namespace mirelund::app
