#pragma once

// A tray's watcher (org.kde.StatusNotifierWatcher) on a test bus: it owns the watcher's name for as long as it
// lives, serves on a thread of its own and keeps every item registered with it. Destroying it leaves the bus,
// as a tray that quits does.

#include "Fixtures/ServedBusObject.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace mirelund::testing {

// One RegisterStatusNotifierItem call: the name it gave, and the connection that sent it.
struct WatcherRegistration {
    std::string service;
    std::string sender;

    bool operator==(const WatcherRegistration&) const = default;
};

// The item's Activate, as a tray host on the bus at `address` sends it on a click at (x, y); the bus's error, or
// empty when the item took the call.
[[nodiscard]] inline std::string activateStatusItem(const std::string& address, const std::string& item, int x, int y) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return "sd_bus_new failed";
    std::string failure;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        failure = "no connection to " + address;
    } else {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(bus, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                               &error, nullptr, "ii", x, y) < 0) {
            failure = error.message ? error.message : "Activate failed";
        }
        sd_bus_error_free(&error);
    }
    sd_bus_flush_close_unref(bus);
    return failure;
}

class StatusNotifierWatcherOnBus {
public:
    explicit StatusNotifierWatcherOnBus(const std::string& address)
        : address_(address), served_(address, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                     "org.kde.StatusNotifierWatcher", kVtable, this) {}

    [[nodiscard]] bool ready() const { return served_.ready(); }
    // Waits until `count` registrations have arrived, within a bound a loaded machine's start of the application
    // stays inside; returns them all.
    [[nodiscard]] std::vector<WatcherRegistration> registrations(std::size_t count) const {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return registrations_.size() >= count; });
        return registrations_;
    }
    // The item's Activate, as the tray sends it on a click at (`x`, `y`); the bus's error, if it refused.
    [[nodiscard]] std::string activate(const WatcherRegistration& item, int x, int y) const {
        return activateStatusItem(address_, item.sender, x, y);
    }

private:
    static int registerItem(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* service = nullptr;
        if (const int result = sd_bus_message_read(message, "s", &service); result < 0) return result;
        auto* watcher = static_cast<StatusNotifierWatcherOnBus*>(self);
        {
            std::lock_guard lock(watcher->mutex_);
            watcher->registrations_.push_back({service, sd_bus_message_get_sender(message)});
        }
        watcher->arrived_.notify_all();
        return sd_bus_reply_method_return(message, nullptr);
    }

    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<WatcherRegistration> registrations_;
    std::string address_;
    ServedBusObject served_;
};

} // namespace mirelund::testing
