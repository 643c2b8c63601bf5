#pragma once

#include "Platform/Power/PowerNotices.h"

#include <mutex>
#include <optional>

namespace mirelund::platform::testing {

// Power notices that the test gives by hand, on the thread that gives them.
class ManualPowerNotices final : public PowerNotices {
public:
    // Makes `start` fail with `error`.
    void failStart(PowerError error);
    [[nodiscard]] bool started() const;
    // Tells the started listener; nothing before a successful start.
    void wake(std::chrono::nanoseconds asleep);

    [[nodiscard]] std::expected<void, PowerError> start(OnWake onWake) override;

private:
    mutable std::mutex mutex_;
    std::optional<PowerError> failure_;
    std::optional<OnWake> onWake_;
};

} // namespace mirelund::platform::testing
