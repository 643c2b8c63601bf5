/*
 * Carries the rules client's two calls to the daemon over a platform connection.
 * `liveRulesConnections` returns a factory; each call to it works out the socket path and builds a
 * new connection with the caller's event handlers. `currentRules` waits for an answer, while
 * `report` only hears of a failure.
 */
#include "FilterService/LiveRulesConnection.h"

#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Ipc/RootService.h"
#include "Platform/Runtime/LiveSerialQueue.h"

#include <chrono>

namespace mirelund::filter {
namespace {

using namespace std::chrono_literals;

// Longer than the rules client's own wait for an answer, which decides when an ask has failed.
constexpr auto kTransportLimit = 30s;

class LiveRulesConnection final : public RulesConnection {
public:
    LiveRulesConnection(platform::Connection::Settings settings)
        : connection_(std::move(settings), std::make_unique<platform::LiveSerialQueue>(
                                               std::string(FilterIdentity::bundleID) + ".rules-connection")) {}

    void currentRules(RulesReply reply) override {
        connection_.call(
            MirelundFilterRulesProtocol::currentRules, std::nullopt, kTransportLimit,
            [reply = std::move(reply)](std::expected<platform::ReplyContents, platform::IpcError> contents) mutable {
                // A transport error reaches the client as its description alone, in the same reply
                // that would carry the data, so the client has one path for both outcomes.
                if (!contents) return reply(std::unexpected(contents.error().description));
                reply(std::move(contents->data));
            });
    }

    void report(std::string data, std::move_only_function<void(std::string)> onFailure) override {
        // One way: `onFailure` is the only word that comes back, so silence does not prove that
        // the daemon took the report.
        connection_.notify(MirelundFilterRulesProtocol::report, std::move(data),
                           [onFailure = std::move(onFailure)](platform::IpcError error) mutable {
                               onFailure(std::move(error.description));
                           });
    }

    void invalidate() override { connection_.invalidate(); }

private:
    platform::Connection connection_;
};

} // namespace

OpenRulesConnection liveRulesConnections(platform::SystemRoot root, platform::Logger log) {
    // The factory keeps its own root and log because it can be called again after a connection is
    // lost. The events are moved out, as they belong to one connection.
    return [root = std::move(root),
            log = std::move(log)](RulesConnection::Events events) -> std::unique_ptr<RulesConnection> {
        auto socket = platform::socketPath(FilterIdentity::rulesMachServiceName(), root);
        // A null result means that no socket path could be had for this root, so the caller must
        // check before using the connection.
        if (!socket) return nullptr;
        return std::make_unique<LiveRulesConnection>(platform::Connection::Settings{
            .socketPath = *socket,
            .interface = MirelundFilterRulesProtocol::interface,
            .checkPeer = platform::requireRootService(*socket),
            .onInterrupted = std::move(events.onInterrupted),
            .onInvalidated = std::move(events.onInvalidated),
            .log = log,
        });
    };
}

} // namespace mirelund::filter
