/*
 * Sets up the general service listener for the control interface: it supplies the interface and
 * log names and passes each request to the shared handler, which the callback keeps alive for as
 * long as it exists itself.
 */
#include "DaemonService/DaemonListener.h"

#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"

namespace mirelund::daemon {

DaemonListener::DaemonListener(std::shared_ptr<DaemonRequestHandler> handler, Settings settings)
    : ServiceListener(
          {
              .interface = MirelundDaemonProtocol::interface,
              .name = std::string(DaemonIdentity::machServiceName),
              .peer = "connection",
              .subsystem = std::string(DaemonIdentity::bundleID),
              .category = "xpc",
          },
          [handler = std::move(handler)](platform::Request request) { handler->handle(std::move(request)); },
          std::move(settings)) {}

} // namespace mirelund::daemon
