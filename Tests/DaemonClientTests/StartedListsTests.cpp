/*
 * Checks the text form of StartedLists: a session UUID, a colon, then list UUIDs separated by
 * commas, first parsed from a table of strings and then written back.
 */
#include "DaemonClient/StartedLists.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace started_lists_tests {

const std::string kSession = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const std::string kA = "0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B1C";
const std::string kB = "B2C4D6E8-0A1B-4C3D-8E5F-7A9B1C3D5E7F";

TEST(StartedLists, ReadsItsTextFormDroppingBadListPiecesAndWritesItBackUpperCase) {
    const StartedLists both{*Uuid::parse(kSession), {*Uuid::parse(kA), *Uuid::parse(kB)}};
    struct Case {
        const char* name;
        std::string text;
        std::optional<StartedLists> parsed;
    };
    // A bad piece after the colon is dropped and its good neighbours are kept in order, but a bad
    // session part, a missing colon or a second colon fails the whole parse.
    const Case cases[] = {
        {"two lists", kSession + ":" + kA + "," + kB, both},
        {"no lists", kSession + ":", StartedLists{*Uuid::parse(kSession), {}}},
        {"empty and malformed pieces dropped", kSession + ":," + kA + ",,nope," + kB, both},
        {"lower case", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f:0a6b2c5e-1f3d-4e8a-9b7c-2d4e6f8a0b1c," + kB, both},
        {"no colon", kSession, std::nullopt},
        {"two colons", kSession + ":" + kA + ":" + kB, std::nullopt},
        {"an empty session part", ":" + kA, std::nullopt},
        {"a malformed session part", "nope:" + kA, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartedLists::parse(c.text), c.parsed);
    }
    EXPECT_EQ(both.text(), kSession + ":" + kA + "," + kB);
    // Three UUIDs of 36 characters, one colon and one comma make 110, so there is no trailing
    // separator or line end.
    EXPECT_EQ(both.text().size(), 36U + 1 + 36 + 1 + 36);
    EXPECT_EQ((StartedLists{*Uuid::parse(kSession), {}}).text(), kSession + ":");
}

} // namespace started_lists_tests
} // namespace
} // namespace mirelund::app
