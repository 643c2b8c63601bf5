/*
 * Covers the two ways a list's name is shortened: ListNames::phrase sums up several names in one
 * line, and BlocklistRef::make cuts a single name to 64 characters. The reference is also taken
 * through JSON and back, to show that the cut belongs to make and not to the stored form.
 */
#include "MirelundCore/BlocklistRef.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/ListNames.h"
#include "MirelundCore/Text/Unicode.h"
#include "ScheduleFixtures.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

using testing::numberedID;
using testing::repeated;

TEST(ListNames, PhrasesUpToThreeNamesInFullAndCountsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        const char* phrase;
    };
    // Past three names, two are shown and the rest counted, so the smallest count is 2: four names
    // give "A + B + 2 more". Names are neither trimmed nor quoted, and an empty one still gets its
    // separators.
    const Case cases[] = {
        {"none", {}, ""},
        {"one", {"Work"}, "Work"},
        {"three", {"A", "B", "C"}, "A + B + C"},
        {"four", {"A", "B", "C", "D"}, "A + B + 2 more"},
        {"ten", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}, "A + B + 8 more"},
        {"names as they stand", {" A ", "", "\"C\""}, " A  +  + \"C\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListNames::phrase(c.names), c.phrase);
    }
}

TEST(BlocklistRef, MakingCutsTheNameToSixtyFourCharactersAndDecodingDoesNot) {
    const auto id = numberedID(7);
    const auto sixtyFour = repeated("a", 64);
    EXPECT_EQ(BlocklistRef::make(id, sixtyFour).name, sixtyFour);
    EXPECT_EQ(BlocklistRef::make(id, sixtyFour + "bc").name, sixtyFour);
    // A letter with two combining marks is one character, however many bytes it takes.
    const auto marked = repeated("e\u0301\u0323", 64);
    // Each character here is 5 bytes of UTF-8, so 64 of them take 320 bytes and still must not be
    // cut.
    EXPECT_EQ(BlocklistRef::make(id, marked).name, marked);
    EXPECT_EQ(graphemeCount(BlocklistRef::make(id, marked + "x").name), 64u);

    const auto hundred = repeated("n", 100);
    // Filling the members directly bypasses make, so the 100 characters stay.
    const BlocklistRef whole{id, hundred};
    const auto text = encodeJsonText(whole);
    EXPECT_EQ(text, R"({"id":"00000000-0000-0000-0000-000000000007","name":")" + hundred + R"("})");
    EXPECT_EQ(decodeJsonText<BlocklistRef>(text), whole);
    EXPECT_EQ(decodeJsonText<BlocklistRef>(R"({"id":"00000000-0000-0000-0000-000000000007"})").error().describe(),
              "missing key at name");
}

} // namespace
} // namespace mirelund
