#pragma once

// The desktop's notification server, as the notification centre talks to it. Its calls may block (a bus
// round trip, bounded by the live form's timeout) and are made one at a time, from the centre's bus queue only.

#include "Platform/Notifications/NotificationRequest.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace mirelund::platform {

// How urgent a notice is, in the server's terms.
enum class NoticeUrgency : std::uint8_t { low = 0, normal = 1, critical = 2 };

// One notice as the server shows it. `replaces` is the server's identifier of a notice this one takes the
// place of, 0 for none. `expireTimeout` is how long it stays on screen; absent, as long as the server's own
// rule for its urgency says.
struct ServerNotice {
    std::string summary;
    std::string body;
    NoticeUrgency urgency = NoticeUrgency::normal;
    std::uint32_t replaces = 0;
    std::optional<std::chrono::milliseconds> expireTimeout;

    bool operator==(const ServerNotice&) const = default;
};

class NotificationServer {
public:
    virtual ~NotificationServer() = default;

    // Succeeds when a server is there to show notices.
    [[nodiscard]] virtual std::expected<void, NotificationError> reach() = 0;
    // Shows `notice`; gives the server's identifier of it.
    [[nodiscard]] virtual std::expected<std::uint32_t, NotificationError> notify(const ServerNotice& notice) = 0;
};

} // namespace mirelund::platform
