#pragma once

#include "Platform/Power/PowerNotices.h"
#include "Platform/Power/SuspendGap.h"
#include "Platform/Runtime/SerialQueue.h"

#include <functional>
#include <memory>

namespace mirelund::platform {

// Power notices from comparing the two clocks at each `look`, which the owner calls at moments it has anyway:
// the detector keeps no timer, so it never wakes the process by itself. A wake is told at the first look after
// the system is back, on the queue, so it is as late as the owner's looks are apart. A look whose reading
// fails is skipped: the next one compares with the last good reading, so no suspension is lost. Nothing is
// told once the detector is gone.
class SuspendGapDetector final : public PowerNotices {
public:
    using ReadClocks = std::function<std::expected<ClockReadings, PowerError>()>;

    explicit SuspendGapDetector(SerialQueue& queue, ReadClocks readClocks = readSystemClocks);

    // Takes the first reading now and fails, telling nothing ever, when it cannot be had.
    [[nodiscard]] std::expected<void, PowerError> start(OnWake onWake) override;
    // Reads the clocks on the caller's thread; does nothing before a successful start.
    void look() override;

private:
    struct State;

    SerialQueue& queue_;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
