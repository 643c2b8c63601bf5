/*
 * Checks how text is cut into lines: empty pieces vanish, so a \r\n pair yields none, while a line
 * of blanks survives until trimming empties and drops it.
 */
#include "DaemonCore/ListingText.h"

#include <gtest/gtest.h>

namespace mirelund::daemon {
namespace {

TEST(ListingText, SplitsAtEveryLineBreak) {
    const std::string_view text = " a \r\nb\rc\vd\fe\u0085f\u2028g\u2029\th\t\n  \n\n";
    EXPECT_EQ(ListingText::lines(text),
              (std::vector<std::string_view>{" a ", "b", "c", "d", "e", "f", "g", "\th\t", "  "}));
    EXPECT_EQ(ListingText::trimmedLines(text), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_TRUE(ListingText::lines("").empty());
}

} // namespace
} // namespace mirelund::daemon
