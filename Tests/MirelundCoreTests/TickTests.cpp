/*
 * Fixes the JSON form of a single clock reading and its equality. The boot ID is the one lenient
 * key: it may be missing on reading but is written even when empty. The three clock values are
 * required, and an error names the key at fault.
 */
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Tick.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

TEST(Tick, WritesAllFourKeysAndReadsAMissingBootIDAsEmpty) {
    auto decoded = decodeJsonText<Tick>(R"({"wallClock":800000000.25,"bootTime":799990000,"continuous":12.5})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (Tick{Date{800'000'000.25}, Date{799'990'000}, 12.5, ""}));
    EXPECT_EQ(encodeJsonText(*decoded),
              R"({"wallClock":800000000.25,"bootTime":799990000,"continuous":12.5,"bootID":""})");

    // The distant past must come back as the same value, or a tick with an unknown boot time would
    // change on reload.
    const Tick distant{Date{1}, Date::distantPast(), 0, "A"};
    EXPECT_EQ(decodeJsonText<Tick>(encodeJsonText(distant)), distant);
}

TEST(Tick, RefusesAReadingWithoutItsClockValues) {
    EXPECT_EQ(decodeJsonText<Tick>(R"({"wallClock":1,"bootTime":0,"bootID":"x"})").error().describe(),
              "missing key at continuous");
    EXPECT_EQ(decodeJsonText<Tick>(R"({"wallClock":"now","bootTime":0,"continuous":1})").error().describe(),
              "expected number at wallClock");
}

TEST(Tick, ReadingsThatDifferOnlyInBootIDAreNotEqual) {
    const Tick first{Date{1}, Date{0}, 5, "A"};
    Tick second = first;
    second.bootID = "B";
    // All clock values still match here, so the boot ID alone has to make the readings differ.
    EXPECT_NE(first, second);
}

} // namespace
} // namespace mirelund
