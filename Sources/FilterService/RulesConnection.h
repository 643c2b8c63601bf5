#pragma once

#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Runtime/SerialQueue.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::filter {

// The filter's connection to the daemon's rules service, as the rules client uses it. Every handler may run on
// any thread. Each `currentRules` is answered once: with the reply's data (absent when the daemon sent none)
// or with the description of a transport failure. A report goes one way; `onFailure` runs only when it could
// not be written. Once invalidated the connection takes no more messages.
class RulesConnection {
public:
    struct Events {
        // The daemon went away after the connection was made; the connection opens again for the next message.
        std::function<void()> onInterrupted;
        // Nobody serves the rules at the socket, or the peer is not the daemon; the connection is done.
        std::function<void()> onInvalidated;
    };
    using RulesReply = std::move_only_function<void(std::expected<std::optional<std::string>, std::string>)>;

    virtual ~RulesConnection() = default;
    virtual void currentRules(RulesReply reply) = 0;
    virtual void report(std::string data, std::move_only_function<void(std::string description)> onFailure) = 0;
    virtual void invalidate() = 0;
};

using OpenRulesConnection = std::function<std::unique_ptr<RulesConnection>(RulesConnection::Events events)>;

// The daemon's doorbell for the filter, heard and polled. Statuses are 0 for success, else an errno.
struct RulesDoorbell {
    // What keeps a registration alive; dropping it cancels it.
    using Registration = std::shared_ptr<void>;
    // True when the doorbell rang since the previous check (or since registration).
    using Check = std::function<std::expected<bool, int>()>;

    std::function<std::expected<Registration, int>(platform::SerialQueue& queue, std::function<void()> onRing)> listen;
    std::function<std::expected<Check, int>()> registerCheck;

    // Over the system's doorbells under `root`.
    [[nodiscard]] static RulesDoorbell live(platform::SystemRoot root);
};

} // namespace mirelund::filter
