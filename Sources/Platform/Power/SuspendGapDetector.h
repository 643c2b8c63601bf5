#pragma once

#include "Platform/Power/PowerNotices.h"
#include "Platform/Power/SuspendGap.h"
#include "Platform/Runtime/SerialQueue.h"

#include <functional>
#include <memory>

namespace mirelund::platform {

// Power notices from polling the two clocks on a queue timer. The timer stands still while the system sleeps,
// so a wake is told within one poll interval of the system being back, on the queue. A poll whose reading
// fails is skipped: the next one compares with the last good reading, so no suspension is lost. Polling
// stops when the detector goes away.
class SuspendGapDetector final : public PowerNotices {
public:
    using ReadClocks = std::function<std::expected<ClockReadings, PowerError>()>;

    static constexpr Duration kPollInterval = std::chrono::seconds(2);

    explicit SuspendGapDetector(SerialQueue& queue, ReadClocks readClocks = readSystemClocks);

    // Takes the first reading now and fails, polling nothing, when it cannot be had.
    [[nodiscard]] std::expected<void, PowerError> start(OnWake onWake) override;

private:
    struct State;

    SerialQueue& queue_;
    std::shared_ptr<State> state_;
    Cancellable poll_; // declared last, so that it is disarmed before the state is let go
};

} // namespace mirelund::platform
