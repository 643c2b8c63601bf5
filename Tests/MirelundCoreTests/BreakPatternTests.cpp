/*
 * Pins down how a repeating pattern of work and rest becomes break windows within a session. A
 * window is laid out when it begins after the session's start and leaves enough blocking before
 * the end; an offset shifts the pattern for sessions that begin partway through it. Input out of
 * bounds yields no windows, and separate checks tell whether a pattern may be saved and whether it
 * fits a duration. All times are seconds.
 */
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Coding/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirelund {
namespace {

using Windows = std::vector<BreakWindow>;

TEST(BreakPattern, LaysOutWindowsClearOfBothEnds) {
    struct Case {
        const char* name;
        double duration;
        double offset;
        Windows windows;
    };
    // One round of the short pattern is 1500 + 300 = 1800 seconds. In 7200 seconds breaks start at
    // 1500, 3300 and 5100; the next would run from 6900 to 7200 and touch the end, so it is
    // dropped. With an offset of 1600 the first break falls at -100 and is skipped, leaving 1500 +
    // 1800 - 1600 = 1700.
    const Case cases[] = {
        {"two hours", 7'200, 0, {{1'500, 300}, {3'300, 300}, {5'100, 300}}},
        {"shortest session", 2'100, 0, {{1'500, 300}}},
        {"too short for a break", 2'099, 0, {}},
        {"late start", 3'600, 600, {{900, 300}, {2'700, 300}}},
        {"first break before the start", 3'600, 1'600, {{1'700, 300}}},
        {"first break due exactly at the start", 3'600, 1'500, {{1'800, 300}}},
        {"offset of a whole day", 3'600, 86'400, {{1'500, 300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BreakPattern::shortBreaks.windows(c.duration, c.offset), c.windows);
    }
    EXPECT_EQ(BreakPattern::shortBreaks.shortestSession(), 2'100);
    // Break number n ends at 120n and needs 60 seconds after it: 120 × 719 + 60 = 86340 fits into
    // the day, and one more break would end exactly with it.
    EXPECT_EQ((BreakPattern{60, 60}.windows(86'400).size()), 719u);

    // The longest rest is still a rest: an hour's break, then an hour's blocking to the end.
    constexpr BreakPattern hourly{3'600, BreakPattern::longestRest};
    EXPECT_TRUE(hourly.isSavable());
    EXPECT_EQ(hourly.windows(hourly.shortestSession()), (Windows{{3'600, 3'600}}));
    EXPECT_TRUE(hourly.fits(hourly.shortestSession()));
}

TEST(BreakPattern, RefusesPatternsDurationsAndOffsetsOutOfBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        BreakPattern pattern;
        double duration;
        double offset;
    };
    // Comparisons with NaN are false, so a test that merely looks for values above a limit would
    // let it through.
    const Case cases[] = {
        {"every 59", {59, 59}, 7'200, 0},
        {"rest 59", {600, 59}, 7'200, 0},
        {"rest 3601", {7'200, 3'601}, 86'400, 0},
        {"every below rest", {300, 600}, 7'200, 0},
        {"duration above a day", BreakPattern::shortBreaks, 86'400.5, 0},
        {"duration not finite", BreakPattern::shortBreaks, inf, 0},
        {"duration not a number", BreakPattern::shortBreaks, nan, 0},
        {"negative offset", BreakPattern::shortBreaks, 7'200, -1},
        {"offset not a number", BreakPattern::shortBreaks, 7'200, nan},
        {"offset above a day", BreakPattern::shortBreaks, 7'200, 86'401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.pattern.windows(c.duration, c.offset).empty());
    }
    // A full day is itself allowed, so 86400.5 above fails for exceeding it.
    EXPECT_FALSE(BreakPattern::shortBreaks.windows(86'400, 0).empty());
}

TEST(BreakPattern, BoundsSavabilityAndFit) {
    EXPECT_TRUE((BreakPattern{600, 600}.isWithinBounds()));
    EXPECT_TRUE((BreakPattern{1'530, 300}.isWithinBounds()));
    // The bounds are wider than what may be saved: 1530 passes the one check and fails the other.
    EXPECT_FALSE((BreakPattern{1'530, 300}.isSavable()));
    EXPECT_TRUE(BreakPattern::longBreaks.isSavable());
    EXPECT_TRUE(BreakPattern::shortBreaks.fits(2'100));
    EXPECT_FALSE(BreakPattern::shortBreaks.fits(2'099));
    EXPECT_FALSE((BreakPattern{60, 60}.fits(86'400)));
    // At most 64 breaks fit: 64 × 120 + 60 seconds hold exactly 64, and one more round makes 65.
    EXPECT_TRUE((BreakPattern{60, 60}.fits(64 * 120 + 60)));
    EXPECT_FALSE((BreakPattern{60, 60}.fits(65 * 120 + 60)));
    EXPECT_EQ(BreakPattern::presets, (std::array{BreakPattern{1'500, 300}, BreakPattern{3'000, 600}}));
}

TEST(BreakWindow, StartBelongsToTheBreakAndEndDoesNot) {
    constexpr BreakWindow window{1'500, 300};
    EXPECT_TRUE(window.contains(1'500));
    EXPECT_FALSE(window.contains(1'800));
    EXPECT_FALSE(window.contains(1'499.9));
    EXPECT_EQ(window.end(), 1'800);
    // The kind of phase counts in equality, not just its number.
    EXPECT_NE(SessionPhase::blocking(10), SessionPhase::onBreak(10));
}

TEST(BreakPattern, JsonRequiresBothKeysAndChecksNoValues) {
    EXPECT_EQ(encodeJsonText(BreakPattern::shortBreaks), R"({"every":1500,"rest":300})");
    // A rest longer than the work decodes, although such a pattern is out of bounds, so bounds
    // need their own check after decoding.
    EXPECT_EQ(decodeJsonText<BreakPattern>(R"({"every":10,"rest":20})"), (BreakPattern{10, 20}));
    EXPECT_EQ(decodeJsonText<BreakWindow>(R"({"start":1500.5,"length":300})"), (BreakWindow{1'500.5, 300}));
    EXPECT_EQ(decodeJsonText<BreakPattern>(R"({"every":10})").error().describe(), "missing key at rest");
    EXPECT_EQ(decodeJsonText<BreakWindow>(R"({"start":1})").error().describe(), "missing key at length");
}

} // namespace
} // namespace mirelund
