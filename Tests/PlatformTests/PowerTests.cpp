/*
 * Checks how time spent suspended is worked out from pairs of clock readings and how it is told to
 * a listener. The comparison is tried on fixed numbers, the real clocks are read once, and the
 * detector runs on simulated clocks that a test moves by hand. A look delivers nothing by itself
 * here: the notice reaches the fixture's list when the manual clock runs the queue, so a test
 * calls look() and then runReady() before it checks.
 */
#include "Platform/Power/SuspendGapDetector.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelund::platform {

// GoogleTest finds these through argument-dependent lookup, so they must stay outside the
// anonymous namespace below.
void PrintTo(const PowerError& error, std::ostream* out) { *out << error.describe(); }
void PrintTo(const WakeNotice& notice, std::ostream* out) { *out << notice.asleep.count() << "ns asleep"; }

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(SuspendGap, TellsASuspensionByHowMuchTheBootClockGained) {
    struct Case {
        const char* name;
        ClockReadings earlier;
        ClockReadings later;
        std::optional<nanoseconds> suspended;
    };
    const ClockReadings start{100s, 90s}; // ten seconds asleep before the first reading
    // The gap is the boot clock's gain less the monotonic clock's. From 100s and 90s to 103s and
    // 92s that is 3s - 2s = 1s, which already counts; 2.999s - 2s = 999ms does not, and 1s - 2s is
    // negative and counts as awake.
    const Case cases[] = {
        {"awake: both clocks moved together", start, {102s, 92s}, std::nullopt},
        {"awake for hours", start, {100s + 5h, 90s + 5h}, std::nullopt},
        {"asleep for half a minute", start, {132s, 92s}, 30s},
        {"asleep between readings taken at once", start, {100s + 8h, 90s}, 8h},
        {"gained just less than a suspension", start, {102s + 999ms, 92s}, std::nullopt},
        {"gained just a suspension", start, {103s, 92s}, 1s},
        {"gained less than nothing: the readings' own jitter", start, {101s, 92s}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(suspendedBetween(c.earlier, c.later), c.suspended);
    }
}

TEST(SuspendGap, ReadsTheBootClockAtOrAheadOfTheMonotonicClock) {
    const auto readings = readSystemClocks();
    ASSERT_TRUE(readings) << readings.error().describe();
    EXPECT_GE(readings->boottime, readings->monotonic);
}

// The system's two clocks as the virtual clock drives them: the monotonic clock is the virtual clock, and the
// boot clock is ahead of it by the time spent asleep so far.
struct SimulatedClocks {
    testing::ManualClock& clock;
    nanoseconds slept{0};
    bool failing = false;

    // The closure keeps a pointer to this object, so a change to `slept` or `failing` shows at the
    // next reading, and the object must not move or die before the detector does.
    [[nodiscard]] SuspendGapDetector::ReadClocks reader() {
        return [this]() -> std::expected<ClockReadings, PowerError> {
            if (failing) return std::unexpected(PowerError{"clock_gettime CLOCK_BOOTTIME", EINVAL});
            return ClockReadings{clock.now() + slept, clock.now()};
        };
    }
};

class SuspendGapDetectorTest : public ::testing::Test {
protected:
    [[nodiscard]] std::expected<void, PowerError> start(SuspendGapDetector& detector) {
        return detector.start([this](WakeNotice notice) {
            EXPECT_TRUE(queue_->isCurrent());
            notices_.push_back(notice);
        });
    }

    // Declared first because the queue and the simulated clocks are both built from it; being
    // destroyed in reverse order, they go before it.
    testing::ManualClock clock_;
    std::unique_ptr<SerialQueue> queue_ = clock_.makeQueue("power");
    SimulatedClocks clocks_{clock_};
    std::vector<WakeNotice> notices_;
};

TEST_F(SuspendGapDetectorTest, TellsEachWakeOnceAtTheFirstLookAfterIt) {
    SuspendGapDetector detector(*queue_, clocks_.reader());
    ASSERT_TRUE(start(detector));
    clock_.advance(15s);
    detector.look();
    clock_.runReady();
    EXPECT_TRUE(notices_.empty());

    clocks_.slept += 45min; // the queue's clock stands still while the system sleeps
    // An hour awake moves both clocks alike, so the later look finds 45min and not 1h 45min.
    clock_.advance(1h);
    EXPECT_TRUE(notices_.empty()) << "told without a look";
    detector.look();
    clock_.runReady();
    EXPECT_EQ(notices_, std::vector<WakeNotice>{{45min}});
    // The look before has to have moved the point of comparison on, or this one would tell the
    // same 45min again.
    detector.look();
    clock_.runReady();
    EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(SuspendGapDetectorTest, KeepsNoTimerSoNeverWakesByItself) {
    SuspendGapDetector detector(*queue_, clocks_.reader());
    ASSERT_TRUE(start(detector));
    EXPECT_TRUE(clock_.pendingTimers().empty());
}

TEST_F(SuspendGapDetectorTest, ASuspensionIsNotLostToAFailedReading) {
    SuspendGapDetector detector(*queue_, clocks_.reader());
    ASSERT_TRUE(start(detector));
    clocks_.slept += 20s;
    clocks_.failing = true;
    // The failed look must leave the reading from the start in place: the next good look is
    // measured against it and so still finds the 20s.
    detector.look();
    clock_.runReady();
    EXPECT_TRUE(notices_.empty());

    clocks_.failing = false;
    detector.look();
    clock_.runReady();
    EXPECT_EQ(notices_, std::vector<WakeNotice>{{20s}});
}

TEST_F(SuspendGapDetectorTest, WithoutAFirstReadingStartFailsAndLooksTellNothing) {
    clocks_.failing = true;
    SuspendGapDetector detector(*queue_, clocks_.reader());
    EXPECT_EQ(start(detector), std::unexpected(PowerError{"clock_gettime CLOCK_BOOTTIME", EINVAL}));
    clocks_.failing = false;
    // With no first reading there is nothing to measure this hour against, even though the clocks
    // can be read again.
    clocks_.slept += 1h;
    detector.look();
    clock_.runReady();
    EXPECT_TRUE(notices_.empty());
}

TEST_F(SuspendGapDetectorTest, ANoticeStillQueuedIsDroppedWithTheDetector) {
    {
        SuspendGapDetector detector(*queue_, clocks_.reader());
        ASSERT_TRUE(start(detector));
        clocks_.slept += 1h;
        detector.look();
    }
    clock_.runReady();
    EXPECT_TRUE(notices_.empty());
}

} // namespace
} // namespace mirelund::platform
