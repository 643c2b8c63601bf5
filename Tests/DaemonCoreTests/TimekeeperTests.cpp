/*
 * Checks how session time is credited between two clock readings, and how sessions, durations and
 * breaks are built and validated. Readings are fixed values, so every expected number follows from
 * the difference to one shared last tick. The functions return new states and leave their input
 * alone, which lets tests compare before and after. The last test uses a source that changes on
 * every read to show that a frozen clock reads it once.
 */
#include "DaemonCore/FrozenClock.h"
#include "DaemonCore/Timekeeper.h"

#include <gtest/gtest.h>

#include <limits>

namespace mirelund::daemon {
namespace {

using Windows = std::vector<BreakWindow>;

// The base for the readings below: a monotonic value of 1,015 means 15 seconds after this tick.
const Tick kLast{Date{800'000'000}, Date{799'000'000}, 1'000, "BOOT-A"};

// The boot time stays the same even with another boot identifier, so a restart in these tests
// shows only in the identifier or the monotonic clock.
FrozenClock at(double wallClock, double continuous, std::string bootID = "BOOT-A") {
    return FrozenClock(Date{wallClock}, Date{799'000'000}, continuous, std::move(bootID));
}

SessionState running(double consumed, double totalDuration = 3'600) {
    return SessionState{.id = Uuid::random(),
                        .domains = {"example.com"},
                        .totalDuration = totalDuration,
                        .consumed = consumed,
                        .lastTick = kLast,
                        .startedAt = Date{799'999'000},
                        .breaks = {{1'500, 300}}};
}

TEST(Timekeeper, CreditsTheMonotonicClockWithinABootAndCappedWallTimeAcrossARestart) {
    struct Case {
        const char* name;
        Tick last;
        FrozenClock now;
        double credit;
    };
    Tick unknownBoot = kLast;
    unknownBoot.bootID = "";
    // Within one boot the credit is the monotonic difference, so setting the wall clock changes
    // nothing and a negative difference gives 0. Across a restart it is the wall difference, held
    // between 0 and the cap: 3,600 seconds off gives 600, 120 gives 120, and a clock set back by
    // 1,000 gives 0.
    const Case cases[] = {
        {"a tick later", kLast, at(800'000'015, 1'015), 15},
        {"slept half an hour", kLast, at(800'001'800, 2'800), 1'800},
        {"wall clock set back an hour", kLast, at(799'996'415, 1'015), 15},
        {"wall clock set forward a day", kLast, at(800'086'415, 1'015), 15},
        {"off for an hour", kLast, at(800'003'600, 30, "BOOT-B"), 600},
        {"off for two minutes", kLast, at(800'000'120, 30, "BOOT-B"), 120},
        {"wall clock set back across a restart", kLast, at(799'999'000, 30, "BOOT-B"), 0},
        {"restart seen by a smaller monotonic clock", unknownBoot, at(800'003'600, 30, ""), 600},
        {"one boot identifier unknown", kLast, at(800'000'015, 1'015, ""), 15},
        {"monotonic clock backwards within one boot", kLast, at(800'000'015, 900), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Timekeeper::credit(c.last, c.now, Timekeeper::maxDowntimeCreditPerBoot), c.credit);
    }
    // Two known identifiers decide alone, even against the monotonic clock: 1,015 is ahead of
    // 1,000 yet counts as a restart, and 900 is behind yet does not. Only when one is unknown does
    // a smaller monotonic value mean a restart.
    EXPECT_TRUE(Timekeeper::rebooted(kLast, at(800'000'015, 1'015, "BOOT-B")));
    EXPECT_FALSE(Timekeeper::rebooted(kLast, at(800'000'015, 900, "BOOT-A")));
    EXPECT_TRUE(Timekeeper::rebooted(unknownBoot, at(800'000'015, 900, "BOOT-A")));
}

TEST(Timekeeper, TickAdvancesConsumedTimeUpToTheTotal) {
    const auto now = at(800'000'015, 1'015);
    const auto before = running(100);
    auto after = Timekeeper::tick(before, now);
    EXPECT_EQ(after.consumed, 115);
    EXPECT_EQ(after.lastTick, (Tick{Date{800'000'015}, Date{799'000'000}, 1'015, "BOOT-A"}));
    // Putting back the two fields that may change and comparing the whole state catches a change
    // to any other field.
    after.consumed = before.consumed;
    after.lastTick = before.lastTick;
    EXPECT_EQ(after, before);

    // 3,590 plus 15 would be 3,605, and 100 plus a credit of 3,600 would be 3,700; both stop at
    // the total of 3,600.
    EXPECT_EQ(Timekeeper::tick(running(3'590), now).consumed, 3'600);
    EXPECT_EQ(Timekeeper::tick(running(100), at(800'001'800, 4'600)).consumed, 3'600);
}

TEST(Timekeeper, ExtendTouchesOnlyTheTotal) {
    const auto before = running(100);
    auto after = Timekeeper::extend(before, 900);
    EXPECT_EQ(after.totalDuration, 4'500);
    after.totalDuration = before.totalDuration;
    EXPECT_EQ(after, before);
}

TEST(Timekeeper, StartMakesAFreshSessionAtTheGivenMoment) {
    const auto now = at(800'000'000, 1'000);
    const auto scheduleID = Uuid::random();
    const AppRule editor{.bundleID = "com.vendor.editor", .teamID = "TEAM123456", .name = "Editor"};
    auto started = Timekeeper::start({"example.com"}, 3'600, {{1'500, 300}}, now, scheduleID, "Mornings", {editor});
    ASSERT_TRUE(started);
    // The identifier is random, so it is taken from the result. The last tick equals the starting
    // moment, so the first credit counts from there.
    EXPECT_EQ(*started, (SessionState{.schemaVersion = 5,
                                      .id = started->id,
                                      .domains = {"example.com"},
                                      .totalDuration = 3'600,
                                      .consumed = 0,
                                      .lastTick = Timekeeper::tick(now),
                                      .startedAt = Date{800'000'000},
                                      .scheduleID = scheduleID,
                                      .scheduleName = "Mornings",
                                      .breaks = {{1'500, 300}},
                                      .apps = {editor}}));
    EXPECT_NE(Timekeeper::start({}, 60, {}, now, {}, {}, {})->id, started->id);

    // This break would end at 3,700, after the session's 3,600 seconds.
    EXPECT_EQ(Timekeeper::start({}, 3'600, {{3'400, 300}}, now, {}, {}, {}),
              std::unexpected(DaemonError::invalidBreaks));
    EXPECT_EQ(Timekeeper::start({}, 59, {}, now, {}, {}, {}), std::unexpected(DaemonError::durationOutOfRange));
}

TEST(Timekeeper, DurationsFromAMinuteToADay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double duration : {60.0, 86'400.0}) EXPECT_TRUE(Timekeeper::validate(duration)) << duration;
    // NaN compares false with both limits, so a check that only looks for values outside them
    // would let it through.
    for (double duration : {59.9, 86'400.5, -60.0, nan})
        EXPECT_EQ(Timekeeper::validate(duration), std::unexpected(DaemonError::durationOutOfRange)) << duration;
}

TEST(Timekeeper, BreaksOfAStartByHandMustFitAndScheduledOnesAreCut) {
    EXPECT_EQ(Timekeeper::breaks(std::nullopt, 7'200), Windows{});
    // The pattern repeats every 1,800 seconds from 1,500. A fourth break would run from 6,900 to
    // exactly 7,200, with no session left after it, and is dropped.
    EXPECT_EQ(Timekeeper::breaks(BreakPattern::shortBreaks, 7'200),
              (Windows{{1'500, 300}, {3'300, 300}, {5'100, 300}}));
    EXPECT_EQ(Timekeeper::breaks(BreakPattern::shortBreaks, 2'099), std::unexpected(DaemonError::invalidBreaks));

    const BreakPattern everyMinute{60, 60};
    // Break number n starts at 120n - 60, so the last of these 70 ends at 8,400 of 8,460. The
    // scheduled form keeps the first 64, whose last starts at 7,620.
    ASSERT_EQ(everyMinute.windows(70 * 120 + 60).size(), 70u);
    const auto cut = Timekeeper::scheduledBreaks(everyMinute, 70 * 120 + 60, 0);
    ASSERT_EQ(cut.size(), 64u);
    EXPECT_EQ(cut.back(), (BreakWindow{64 * 120 - 60, 60}));
    // The session begins 1,600 seconds into the pattern. The break at 1,500 is already under way
    // and left out, and the one at 3,300 moves to 1,700.
    EXPECT_EQ(Timekeeper::scheduledBreaks(BreakPattern::shortBreaks, 3'600, 1'600), (Windows{{1'700, 300}}));
    EXPECT_EQ(Timekeeper::scheduledBreaks(std::nullopt, 3'600, 0), Windows{});
}

// Answers with a new value on every read, to show which reads a reading takes.
class CountingSource final : public TimeSource {
public:
    Date wallClock() const override { return Date{next()}; }
    Date bootTime() const override { return Date{next()}; }
    std::string bootID() const override { return std::to_string(static_cast<int>(next())); }
    double continuous() const override { return next(); }

private:
    double next() const { return ++reads_; }
    // Mutable because the clock's reading methods are const, yet each read has to count.
    mutable double reads_ = 0;
};

TEST(FrozenClock, GivesOneReadingHoweverOftenItIsRead) {
    const CountingSource source;
    const auto frozen = FrozenClock::reading(source);
    for (int read = 0; read < 2; ++read) { EXPECT_EQ(Timekeeper::tick(frozen), (Tick{Date{1}, Date{2}, 3, "4"})); }
    // Starting at 5 proves that the frozen clock took four reads in all, however often it was
    // asked.
    EXPECT_EQ(Timekeeper::tick(source), (Tick{Date{5}, Date{6}, 7, "8"}));
}

} // namespace
} // namespace mirelund::daemon
