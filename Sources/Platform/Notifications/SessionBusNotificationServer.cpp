/*
 * Shows notices by calling the notification server over D-Bus through sd-bus. Both public calls
 * first get a bus from connection(), which reuses an open one or replaces a lost one, then make a
 * blocking method call and turn a negative result into an error naming the step. Whether bodies
 * are escaped is learned once per connection and forgotten with it in drop().
 */
#include "Platform/Notifications/SessionBusNotificationServer.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <utility>

namespace mirelund::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Prefers the D-Bus error's name and message over the errno text. sd-bus returns negative errno
// values, so -110 is looked up as 110. The text is copied, so it outlives the caller's ErrorGuard.
NotificationError failure(std::string step, int code, const sd_bus_error* error = nullptr) {
    if (error != nullptr && sd_bus_error_is_set(error)) {
        return {std::move(step), std::string(error->name) + (error->message ? std::string(": ") + error->message : "")};
    }
    return {std::move(step), std::strerror(code < 0 ? -code : code)};
}

// Frees what sd-bus handed out, on every path.
struct ErrorGuard {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ErrorGuard() { sd_bus_error_free(&error); }
};
struct MessageGuard {
    sd_bus_message* message = nullptr;
    // Unreferencing a null message does nothing, so a call that got no reply needs no check.
    ~MessageGuard() { sd_bus_message_unref(message); }
};

} // namespace

// Works in one pass, so an ampersand it inserts is not escaped again: "R&D", 3 characters, comes
// out as 7.
std::string escapeMarkup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

SessionBusNotificationServer::SessionBusNotificationServer(std::string appName, std::string address)
    : appName_(std::move(appName)), address_(std::move(address)) {}

SessionBusNotificationServer::~SessionBusNotificationServer() { drop(); }

void SessionBusNotificationServer::drop() {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    readsMarkup_.reset();
}

std::expected<sd_bus*, NotificationError> SessionBusNotificationServer::connection() {
    if (bus_ != nullptr && sd_bus_is_open(bus_) > 0) return bus_;
    drop();
    sd_bus* bus = nullptr;
    int result = 0;
    if (address_.empty()) {
        result = sd_bus_open_user(&bus);
        if (result < 0) return std::unexpected(failure("open the session bus", result));
    } else {
        if ((result = sd_bus_new(&bus)) < 0) return std::unexpected(failure("open the session bus", result));
        // The first failing step leaves its code in `result`. The bus-client flag has to be set
        // before the start, as it makes sd-bus perform the Hello exchange a message bus expects.
        // `bus_` is not assigned yet, so a failed connection is released here.
        if ((result = sd_bus_set_address(bus, address_.c_str())) < 0 || (result = sd_bus_set_bus_client(bus, 1)) < 0 ||
            (result = sd_bus_start(bus)) < 0) {
            sd_bus_unref(bus);
            return std::unexpected(failure("open the session bus", result));
        }
    }
    // sd-bus takes microseconds: 5 seconds are passed as 5,000,000.
    sd_bus_set_method_call_timeout(bus, std::chrono::microseconds(callTimeout).count());
    bus_ = bus;
    return bus_;
}

std::expected<void, NotificationError> SessionBusNotificationServer::reach() {
    auto bus = connection();
    if (!bus) return std::unexpected(bus.error());
    ErrorGuard error;
    MessageGuard reply;
    // Asking the server itself, rather than whether its name has an owner, lets the bus start an activatable one.
    const int result =
        sd_bus_call_method(*bus, kService, kPath, kInterface, "GetServerInformation", &error.error, &reply.message, "");
    if (result < 0) return std::unexpected(failure("reach the notification server", result, &error.error));
    return {};
}

std::expected<std::uint32_t, NotificationError> SessionBusNotificationServer::notify(const ServerNotice& notice) {
    auto bus = connection();
    if (!bus) return std::unexpected(bus.error());
    // A failure in here returns with `readsMarkup_` still unset, so the next notice asks again.
    if (!readsMarkup_) {
        ErrorGuard error;
        MessageGuard reply;
        int result =
            sd_bus_call_method(*bus, kService, kPath, kInterface, "GetCapabilities", &error.error, &reply.message, "");
        if (result < 0) return std::unexpected(failure("ask the server's capabilities", result, &error.error));
        char** capabilities = nullptr;
        if ((result = sd_bus_message_read_strv(reply.message, &capabilities)) < 0)
            return std::unexpected(failure("read the server's capabilities", result));
        bool markup = false;
        // The array and its strings belong to the caller, so the loop goes on after a match to
        // free each string.
        for (char** each = capabilities; each != nullptr && *each != nullptr; ++each) {
            markup = markup || std::strcmp(*each, "body-markup") == 0;
            std::free(*each);
        }
        std::free(capabilities);
        readsMarkup_ = markup;
    }
    const auto body = *readsMarkup_ ? escapeMarkup(notice.body) : notice.body;
    // -1 leaves the time on screen to the server; one minute is passed as 60000.
    const auto expireTimeout = notice.expireTimeout ? static_cast<std::int32_t>(notice.expireTimeout->count()) : -1;
    ErrorGuard error;
    MessageGuard reply;
    // The variadic values must follow the signature exactly: 0 is the length of an empty action
    // array, 1 the number of hints, and that hint is a key, its variant's type "y" and the byte.
    int result =
        sd_bus_call_method(*bus, kService, kPath, kInterface, "Notify", &error.error, &reply.message, "susssasa{sv}i",
                           appName_.c_str(), notice.replaces, "", notice.summary.c_str(), body.c_str(), 0, 1, "urgency",
                           "y", static_cast<std::uint8_t>(notice.urgency), expireTimeout);
    if (result < 0) return std::unexpected(failure("show the notice", result, &error.error));
    std::uint32_t identifier = 0;
    if ((result = sd_bus_message_read(reply.message, "u", &identifier)) < 0)
        return std::unexpected(failure("read the notice's identifier", result));
    return identifier;
}

} // namespace mirelund::platform
