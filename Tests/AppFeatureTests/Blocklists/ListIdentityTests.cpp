#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/ListIdentity.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "MirelundCore/Coding/Json.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using testing::makeList;

Uuid idStarting(unsigned char first, unsigned char second) {
    Uuid id;
    id.bytes[0] = first;
    id.bytes[1] = second;
    return id;
}

TEST(ListIdentity, StarterFacesByTrimmedLowerCasedName) {
    struct Case {
        const char* name;
        std::optional<ListIdentity> face;
    };
    const Case cases[] = {
        {"Social", ListIdentity{"person.2.fill", ListTint::blue}},
        {"social ", ListIdentity{"person.2.fill", ListTint::blue}},
        {" \tNews  ", ListIdentity{"newspaper.fill", ListTint::indigo}},
        {"SPORTS", ListIdentity{"figure.run", ListTint::mint}},
        {"News\n", std::nullopt},
        {"Newsletters", std::nullopt},
        {"Social media", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListIdentity::starter(c.name), c.face);
    }
    EXPECT_EQ(ListIdentity::starters().size(), 7u);
}

TEST(ListIdentity, DerivesAFaceFromTheIdentifiersFirstTwoBytes) {
    EXPECT_EQ(ListIdentity::derived(*Uuid::parse("0A0B0000-0000-4000-8000-000000000000")),
              (ListIdentity{"hand.raised.fill", ListTint::pink}));
    EXPECT_EQ(ListIdentity::derived(idStarting(0xFF, 0xF7)), (ListIdentity{"tag.fill", ListTint::cyan}));
    // Only the low three bits count.
    EXPECT_EQ(ListIdentity::derived(idStarting(0x02, 0x03)), ListIdentity::derived(idStarting(0xFA, 0x1B)));
    EXPECT_NE(ListIdentity::derived(idStarting(0x02, 0x03)), ListIdentity::derived(idStarting(0x03, 0x03)));
}

TEST(ListIdentity, EveryPickableAndDerivedSymbolCanBeDrawn) {
    EXPECT_EQ(ListIdentity::pickableSymbols.size(), 26u);
    for (const auto& pickable : ListIdentity::pickableSymbols) {
        SCOPED_TRACE(pickable.symbol);
        EXPECT_TRUE(ListIdentity::symbolExists(pickable.symbol));
    }
    for (std::size_t index = 0; index < ListIdentity::derivedSymbols.size(); ++index)
        EXPECT_EQ(ListIdentity::pickableSymbols[18 + index].symbol, ListIdentity::derivedSymbols[index]);
    EXPECT_TRUE(ListIdentity::symbolExists(ListIdentity::unnamed().symbol));
    EXPECT_FALSE(ListIdentity::symbolExists("no.such.symbol"));
    EXPECT_FALSE(ListIdentity::symbolExists("Cart.fill"));
}

TEST(ListFace, EachStoredPartFallsBackToTheDefaultOnItsOwn) {
    auto list = makeList("Social", {});
    EXPECT_EQ(list.identity(), (ListIdentity{"person.2.fill", ListTint::blue}));
    list.name = "social ";
    EXPECT_EQ(list.identity(), (ListIdentity{"person.2.fill", ListTint::blue}));
    list.name = "Social media";
    EXPECT_EQ(list.identity(), ListIdentity::derived(list.id));
    EXPECT_FALSE(list.hasChosenFace());

    struct Case {
        const char* name;
        std::optional<std::string> icon;
        std::optional<std::string> tint;
        ListIdentity shown;
    };
    const Case cases[] = {
        {"unknown symbol, good tint", "no.such.symbol", "green", {"cart.fill", ListTint::green}},
        {"capital tint", "star.fill", "Green", {"star.fill", ListTint::teal}},
        {"colour outside the eight", std::nullopt, "red", {"cart.fill", ListTint::teal}},
        {"both stored", "moon.fill", "cyan", {"moon.fill", ListTint::cyan}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shopping = makeList("Shopping", {});
        shopping.icon = c.icon;
        shopping.tint = c.tint;
        EXPECT_EQ(shopping.identity(), c.shown);
    }
}

TEST(ListFace, ChosenFacesAreStoredAndResetKeepsTheNamesFace) {
    auto list = makeList("Gaming", {});
    list.setFace({"gamecontroller.fill", ListTint::green});
    EXPECT_EQ(list.icon, "gamecontroller.fill");
    EXPECT_EQ(list.tint, "green");
    EXPECT_FALSE(list.hasChosenFace());

    list.setFace({"star.fill", ListTint::green});
    EXPECT_TRUE(list.hasChosenFace());

    list.resetFace();
    EXPECT_EQ(list.icon, "gamecontroller.fill");
    EXPECT_FALSE(list.hasChosenFace());
    list.name = "Games I play";
    EXPECT_EQ(list.identity(), (ListIdentity{"gamecontroller.fill", ListTint::green}));
    EXPECT_TRUE(list.hasChosenFace());
}

TEST(ListTint, ReadsOnlyItsEightRawValues) {
    EXPECT_EQ(decodeJsonText<ListTint>(R"("teal")"), ListTint::teal);
    for (const char* text : {R"("Teal")", R"("red")", R"(" teal")", "3"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeJsonText<ListTint>(text));
    }
    for (std::size_t index = 0; index < ListTints::allCases.size(); ++index)
        EXPECT_EQ(listTint(rawValue(ListTints::allCases[index])), ListTints::allCases[index]);
    EXPECT_EQ(rawValue(ListTints::allCases[7]), "cyan");
}

} // namespace
} // namespace mirelund::app
