/*
 * Sets up the general listener with the rules interface's names and a callback that passes each
 * request to the handler. The callback shares ownership of the handler, which therefore lives at
 * least as long as the callback does.
 */
#include "DaemonService/FilterRulesListener.h"

#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"

namespace mirelund::daemon {

FilterRulesListener::FilterRulesListener(std::shared_ptr<FilterRulesHandler> handler, Settings settings)
    : ServiceListener(
          {
              .interface = MirelundFilterRulesProtocol::interface,
              .name = FilterIdentity::rulesMachServiceName(),
              .peer = "the filter",
              .subsystem = LogSubsystem::daemon(),
              .category = "filter-rules",
          },
          [handler = std::move(handler)](platform::Request request) { handler->handle(std::move(request)); },
          std::move(settings)) {}

} // namespace mirelund::daemon
