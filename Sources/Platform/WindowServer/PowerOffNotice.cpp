#include "Platform/WindowServer/PowerOffNotice.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <thread>

namespace mirelund::platform {

struct PowerOffNotice::State {
    std::function<void()> handler;
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    int stop = -1;
    std::thread thread;

    ~State() {
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
        if (stop >= 0) ::close(stop);
    }

    static int heard(sd_bus_message* message, void* data, sd_bus_error*) {
        int starting = 0;
        if (sd_bus_message_read(message, "b", &starting) >= 0 && starting) static_cast<State*>(data)->handler();
        return 0;
    }

    void serve() {
        while (true) {
            while (sd_bus_process(bus, nullptr) > 0) {}
            pollfd waits[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {stop, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
            if (waits[1].revents) return;
        }
    }
};

std::expected<std::unique_ptr<PowerOffNotice>, std::string> PowerOffNotice::start(std::function<void()> handler) {
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    if (const int failed = sd_bus_open_system(&state->bus); failed < 0)
        return std::unexpected(std::string("no system bus: ") + std::strerror(-failed));
    if (const int failed =
            sd_bus_match_signal(state->bus, &state->slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "PrepareForShutdown", &State::heard, state.get());
        failed < 0)
        return std::unexpected(std::string("cannot listen to logind: ") + std::strerror(-failed));
    state->stop = ::eventfd(0, EFD_CLOEXEC);
    if (state->stop < 0) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
    state->thread = std::thread([raw = state.get()] { raw->serve(); });
    return std::unique_ptr<PowerOffNotice>(new PowerOffNotice(std::move(state)));
}

PowerOffNotice::PowerOffNotice(std::unique_ptr<State> state) : state_(std::move(state)) {}

PowerOffNotice::~PowerOffNotice() {
    const std::uint64_t one = 1;
    (void)!::write(state_->stop, &one, sizeof one);
    if (state_->thread.joinable()) state_->thread.join();
}

} // namespace mirelund::platform
