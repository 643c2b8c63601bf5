#pragma once

// A request handler over the coordinator harness, as the daemon's start-up wires it.

#include "DaemonCoreTests/CoordinatorHarness.h"
#include "DaemonService/DaemonRequestHandler.h"
#include "MirelundCore/ServiceProtocols.h"

#include <memory>
#include <optional>

namespace mirelund::daemon::testing {

class ControlServiceTest : public CoordinatorTest {
protected:
    std::shared_ptr<DaemonRequestHandler> makeHandler() {
        return std::make_shared<DaemonRequestHandler>(DaemonRequestHandler::Collaborators{
            .coordinator = *coordinator,
            .blockController = BlockController{.hostsFile = HostsFile(hostsPath), .logSink = sink},
            .filterStatus = [this] { return filterStatus; },
            .clock = clock,
            .bundle = BundleInfo{"1.4.0", "212"},
            .logSink = sink,
        });
    }

    // The error a reply carries, as a client reads it.
    [[nodiscard]] static std::optional<DaemonError> refusal(const platform::ReplyContents& reply) {
        if (!reply.error) return std::nullopt;
        return daemonErrorFrom(toErrorObject(*reply.error));
    }

    std::optional<FilterStatus> filterStatus;
    std::shared_ptr<DaemonRequestHandler> handler = makeHandler();
};

} // namespace mirelund::daemon::testing
