#pragma once

// Hears that the machine is about to power off or restart: logind's PrepareForShutdown(true) on the system bus,
// heard on a thread of the notice's own, where `handler` runs. Starting fails, with the reason, without a
// system bus; then nothing is ever heard. Destroying the notice stops the thread.

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace mirelund::platform {

class PowerOffNotice {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<PowerOffNotice>, std::string>
    start(std::function<void()> handler);
    ~PowerOffNotice();
    PowerOffNotice(const PowerOffNotice&) = delete;
    PowerOffNotice& operator=(const PowerOffNotice&) = delete;

    struct State;

private:
    explicit PowerOffNotice(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace mirelund::platform
