/*
 * Tests how marked regions are found in the bytes of a hosts file, which marker lines are left
 * over, and whether a region holds anything that blocks. A region runs from the start of a begin
 * line to the end of the next end line, and text outside belongs to the user. Exact offsets
 * matter, since a range one byte off would take in or leave behind part of a neighbouring line.
 * RegionSearch must reach the same finding as ranges() when the bytes arrive in pieces.
 */
#include "MirelundCore/HostsRegions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirelund {
namespace {

using HostsRegions::Range;

const std::string kUser = "127.0.0.1\tlocalhost\n";                                   // 20 bytes
const std::string kBegin = "# BEGIN MIRELUND 6F0C2D1E-0000-4000-8000-00000000A11C\n"; // 54 bytes
const std::string kBlock = "0.0.0.0\texample.com\n";                                  // 20 bytes
const std::string kEnd = "# END MIRELUND\n";                                          // 15 bytes

// Ranges are byte offsets with an exclusive end. A block after one user line starts at 20 and ends
// at 20 + 54 + 20 + 15 = 109.
struct RangesCase {
    const char* name;
    std::string bytes;
    std::vector<Range> expected;
};

TEST(HostsRegions, FindsRegionsLineByLine) {
    // Markers match by whole line and exact case; only a begin line may go on, and only after a
    // space. A begin line met while a region is open restarts it: with begin, block, begin, end,
    // the region starts at 54 + 20 = 74, so the first two lines stay outside. A final end line
    // counts without its line feed, but a carriage return at the very end is then part of the text
    // and spoils the match.
    const RangesCase cases[] = {
        {"empty", "", {}},
        {"no markers", kUser, {}},
        {"user lines around a block", kUser + kBegin + kBlock + kEnd + kUser, {{20, 109}}},
        {"begin and end only", kBegin + kEnd, {{0, 69}}},
        {"bare begin marker", "# BEGIN MIRELUND\n# END MIRELUND\n", {{0, 32}}},
        {"begin marker and tab", "# BEGIN MIRELUND\tx\n" + kEnd, {}},
        {"begin marker and letter", "# BEGIN MIRELUNDX\n" + kEnd, {}},
        {"indented begin marker", "  # BEGIN MIRELUND\n" + kEnd, {}},
        {"end marker with trailing space", kBegin + "# END MIRELUND \n", {}},
        {"end marker in another case", kBegin + "# End MIRELUND\n", {}},
        {"crlf line ends", "a\r\n# BEGIN MIRELUND x\r\n0.0.0.0 a.com\r\n# END MIRELUND\r\nb\r\n", {{3, 54}}},
        {"end line without line feed", kBegin + "# END MIRELUND", {{0, 68}}},
        {"end line with carriage return and no line feed", kBegin + "# END MIRELUND\r", {}},
        {"lone carriage return is an ordinary byte", "# BEGIN MIRELUND\r# END MIRELUND\n", {}},
        {"begin without end", kUser + kBegin + kBlock, {}},
        {"two regions", kBegin + kEnd + kUser + kBegin + kEnd, {{0, 69}, {89, 158}}},
        {"begin, begin, end", kBegin + kBlock + kBegin + kEnd, {{74, 143}}},
        {"end before any begin", kEnd + kBegin + kEnd, {{15, 84}}},
        {"the name inside an ordinary line", "0.0.0.0 MIRELUND.test\n" + kBegin + kEnd, {{22, 91}}},
        {"the name twice on a begin line", "# BEGIN MIRELUND MIRELUND\n# END MIRELUND\n", {{0, 41}}},
        {"a begin line far longer than its marker",
         "# BEGIN MIRELUND " + std::string(100, 'x') + "\n" + kEnd,
         {{0, 133}}},
        {"an end line padded far past its marker", kBegin + "# END MIRELUND" + std::string(100, ' ') + "\n", {}},
        {"a long line of the begin marker and a letter",
         std::string("# BEGIN MIRELUNDX") + std::string(100, ' ') + "\n" + kEnd,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostsRegions::ranges(c.bytes), c.expected);
        EXPECT_EQ(HostsRegions::contains(c.bytes), !c.expected.empty());
        // Read back in pieces, cut anywhere: inside a marker, between CR and LF, a byte at a time.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            // The search carries its state from one add() to the next. Cuts at 0 and at the full
            // size also feed it an empty piece, which must change nothing.
            HostsRegions::RegionSearch search;
            search.add(std::string_view(c.bytes).substr(0, cut));
            search.add(std::string_view(c.bytes).substr(cut));
            EXPECT_EQ(search.found(), !c.expected.empty()) << "cut at " << cut;
        }
        HostsRegions::RegionSearch byteByByte;
        for (const char byte : c.bytes) byteByByte.add(std::string_view(&byte, 1));
        // There is no closing call, so found() itself must recognise an end marker whose line feed
        // never came.
        EXPECT_EQ(byteByByte.found(), !c.expected.empty()) << "a byte at a time";
    }
}

TEST(HostsRegions, StrayMarkersAreTheMarkerLinesOutsideEveryRegion) {
    const RangesCase cases[] = {
        {"a whole region has none", kUser + kBegin + kBlock + kEnd, {}},
        {"restarted begin", kBegin + kBlock + kBegin + kEnd, {{0, 54}}},
        {"second end", kBegin + kEnd + kUser + kEnd, {{89, 104}}},
        {"end before a begin", kEnd + kBegin + kEnd, {{0, 15}}},
        {"begin without end, last line without line feed", kUser + kEnd + "# BEGIN MIRELUND", {{20, 35}, {35, 51}}},
        {"crlf markers keep their carriage return", "# END MIRELUND\r\n" + kUser, {{0, 16}}},
        {"marker look-alikes are no markers", "# BEGIN MIRELUNDX\n# END MIRELUND \n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostsRegions::strayMarkers(c.bytes), c.expected);
    }
}

TEST(HostsRegions, BlocksSomethingOnlyWithAnAddressLineInsideARegion) {
    struct Case {
        const char* name;
        std::string bytes;
        bool blocks;
    };
    // Inside a complete region, a line that is neither blank nor a comment counts as blocking,
    // even if it is unreadable, so doubt leans towards true. Trimming takes the no-break space
    // written as C2 A0. In the \r\r\n row one carriage return belongs to the line end and the
    // other remains as content.
    const Case cases[] = {
        {"empty", "", false},
        {"begin and end only", kBegin + kEnd, false},
        {"one address line", kBegin + kBlock + kEnd, true},
        {"comments and blank lines, the form written during a break",
         kBegin + "# on a break\n\n \t\n\xC2\xA0\n  # indented comment\r\n" + kEnd, false},
        {"address lines outside every region", kUser + kBegin + kEnd + kBlock, false},
        {"address lines in a region left open", kBegin + kBlock, false},
        {"bytes that are not UTF-8", kBegin + "\xFF\xFE\n" + kEnd, true},
        {"a lone carriage return is not trimmed", kBegin + "\r\r\n" + kEnd, true},
        {"second region blocks", kBegin + kEnd + kBegin + kBlock + kEnd, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostsRegions::blocksSomething(c.bytes), c.blocks);
    }
}

} // namespace
} // namespace mirelund
