#pragma once

// The desktop's notification server on the user's session bus (org.freedesktop.Notifications). The bus is
// opened at the first call and again after it was lost; every call waits at most `callTimeout`, so a server
// that hangs costs the centre's bus queue that long and no more. A body is escaped when the server reads markup,
// so that a name the user typed is shown as typed. Not thread-safe: one caller at a time (the centre's bus queue).

#include "Platform/Notifications/NotificationServer.h"

#include <chrono>
#include <optional>
#include <string>

struct sd_bus;

namespace mirelund::platform {

class SessionBusNotificationServer final : public NotificationServer {
public:
    static constexpr std::chrono::seconds callTimeout{5};

    // `appName` is shown as the notices' sender. `address` is a bus address; empty for the session bus of the
    // environment (DBUS_SESSION_BUS_ADDRESS, else the one in XDG_RUNTIME_DIR).
    explicit SessionBusNotificationServer(std::string appName, std::string address = {});
    ~SessionBusNotificationServer() override;
    SessionBusNotificationServer(const SessionBusNotificationServer&) = delete;
    SessionBusNotificationServer& operator=(const SessionBusNotificationServer&) = delete;

    [[nodiscard]] std::expected<void, NotificationError> reach() override;
    [[nodiscard]] std::expected<std::uint32_t, NotificationError> notify(const ServerNotice& notice) override;

private:
    [[nodiscard]] std::expected<sd_bus*, NotificationError> connection();
    void drop();

    std::string appName_;
    std::string address_;
    sd_bus* bus_ = nullptr;
    std::optional<bool> readsMarkup_;
};

// `text` with the three characters that markup gives meaning to written as entities.
[[nodiscard]] std::string escapeMarkup(std::string_view text);

} // namespace mirelund::platform
