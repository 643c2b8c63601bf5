#pragma once

// One object exported on a test bus under a well-known name and served on a thread of its own for as long as it
// lives: the owner's method handlers run on that thread. An owner holds it as its last member, so that the
// thread has stopped before anything the handlers use is gone.

#include <systemd/sd-bus.h>

#include <atomic>
#include <string>
#include <thread>

namespace mirelund::testing {

class ServedBusObject {
public:
    ServedBusObject(const std::string& address, const char* name, const char* path, const char* interface,
                    const sd_bus_vtable* vtable, void* owner) {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, path, interface, vtable, owner) < 0 ||
            sd_bus_request_name(bus_, name, 0) < 0) {
            return;
        }
        ready_ = true;
        thread_ = std::thread([this] {
            while (!stopping_) {
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 50'000);
            }
        });
    }
    ~ServedBusObject() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_flush_close_unref(bus_);
    }
    ServedBusObject(const ServedBusObject&) = delete;
    ServedBusObject& operator=(const ServedBusObject&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }

private:
    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace mirelund::testing
