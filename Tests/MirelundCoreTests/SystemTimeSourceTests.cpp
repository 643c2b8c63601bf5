/*
 * Checks the two parsers behind the system clock readings on fixed text, then reads the running
 * machine through the TimeSource interface. The parsers take file contents as arguments, so
 * malformed input can be tried without touching the kernel's files. An unreadable boot time
 * becomes the distant past, which the live test rules out before it relates the three clocks to
 * each other.
 */
#include "MirelundCore/SystemTimeSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace mirelund {
namespace {

using namespace std::string_literals;

TEST(SystemTimeSource, ReadsBootTimeFromTheBtimeLine) {
    const char* stat = "cpu  10 0 20 300 0 0 0 0 0 0\n"
                       "intr 12345 0 0\n"
                       "ctxt 999\n"
                       "btime 1700000000\n"
                       "processes 42\n";
    EXPECT_EQ(bootTimeFromProcStat(stat), Date::fromUnixSeconds(1'700'000'000));
    // 978307200 is the start of 2001 in Unix seconds, the zero point of Date. The line also lacks
    // a newline, which must not matter.
    EXPECT_EQ(bootTimeFromProcStat("btime 978307200"), Date{0});

    struct Case {
        const char* name;
        const char* stat;
    };
    const Case unreadable[] = {
        {"empty", ""},
        {"no btime line", "cpu 1 2 3\nprocesses 4\n"},
        {"key only inside another line", "xbtime 1700000000\n"},
        {"not a number", "btime soon\n"},
        {"trailing text", "btime 1700000000 s\n"},
        {"no value", "btime \n"},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bootTimeFromProcStat(c.stat), Date::distantPast());
    }
}

TEST(SystemTimeSource, ReadsBootIDUpToTheFirstZeroByteWithoutTheNewline) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string bootID;
    };
    // The s suffix keeps the bytes after an embedded zero; a plain literal would end there before
    // reaching the parser. The malformed text is split in two because a hex escape would otherwise
    // take the following c as another digit.
    const Case cases[] = {
        {"as the kernel writes it", "1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\n", "1f0e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
        {"without a newline", "1f0e2d3c", "1f0e2d3c"},
        {"only the last newline goes", "abc\n\n", "abc\n"},
        {"cut at a zero byte", "abc\0def\n"s, "abc"},
        {"zero byte first", "\0abc"s, ""},
        {"empty", "", ""},
        {"just a newline", "\n", ""},
        {"malformed UTF-8",
         "ab\xFF"
         "c\n",
         "ab\xEF\xBF\xBD"
         "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bootIDFromFile(c.bytes), c.bootID);
    }
}

TEST(SystemTimeSource, ReadsTheRunningSystem) {
    const SystemTimeSource system;
    const TimeSource& source = system;

    const double first = source.continuous();
    const double second = source.continuous();
    EXPECT_GT(first, 0);
    // Two quick readings may be equal, so only going backwards is a failure.
    EXPECT_GE(second, first);

    const auto systemNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Date wallClock = source.wallClock();
    EXPECT_NEAR(wallClock.unixSeconds(), systemNow, 1.0);

    // The kernel keeps btime equal to the wall clock less the time since boot, whole seconds dropped.
    const Date bootTime = source.bootTime();
    ASSERT_NE(bootTime, Date::distantPast());
    // The boot time lacks its fraction and the clocks are read one after another, hence the
    // tolerance of 2 seconds.
    EXPECT_NEAR((wallClock - bootTime) - source.continuous(), 0, 2.0);

    const std::string bootID = source.bootID();
    EXPECT_EQ(bootID.size(), 36u) << bootID;
    EXPECT_EQ(bootID, source.bootID());
}

} // namespace
} // namespace mirelund
