/*
 * Checks the list type without touching a disk: its JSON form, the way several chosen lists are
 * merged, the limits on a choice, and the sentences made for it. Wording, order and error paths
 * are compared exactly, so a change to a message or to the order of keys shows up here.
 */
#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/QuotedListNames.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "MirelundCore/Coding/Json.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using testing::makeList;
using testing::numberedApps;
using testing::numberedDomains;

TEST(BlocklistCoding, WritesEveryListWithAppsAndWithoutAbsentFields) {
    // In the default style the keys follow the order id, name, domains, apps on one line; apps is
    // written even when empty.
    auto list = makeList("Work", {"example.com"}, {{"com.vendor.chat", "A1B2C3D4E5", "Chat"}});
    EXPECT_EQ(encodeJsonText(list),
              R"({"id":"00000000-0000-0000-0000-000000000001","name":"Work","domains":["example.com"],)"
              R"("apps":[{"bundleID":"com.vendor.chat","teamID":"A1B2C3D4E5","name":"Chat"}]})");
    EXPECT_EQ(encodeJsonText(makeList("Empty", {})),
              R"({"id":"00000000-0000-0000-0000-000000000001","name":"Empty","domains":[],"apps":[]})");

    list.note = "A note";
    list.icon = "cart.fill";
    list.tint = "teal";
    EXPECT_EQ(decodeJsonText<Blocklist>(encodeJsonText(list)), list);
}

TEST(BlocklistCoding, ReadsAbsentAppsAsEmptyAndRefusesMissingOrMistypedRequiredKeys) {
    // Reading is lenient about what may be missing: no apps gives an empty list, an unknown key is
    // skipped and a null note counts as absent. The id ends in hex 0a, which is tag 10.
    auto read = decodeJsonText<Blocklist>(
        R"({"id":"00000000-0000-0000-0000-00000000000a","name":"Work","domains":["example.com"],"extra":1,"note":null})");
    ASSERT_TRUE(read) << read.error().describe();
    EXPECT_EQ(*read, makeList("Work", {"example.com"}, {}, 10));

    struct Reject {
        const char* name;
        const char* json;
        const char* error;
    };
    const Reject rejects[] = {
        {"no id", R"({"name":"W","domains":[]})", "missing key at id"},
        {"no name", R"({"id":"00000000-0000-0000-0000-000000000001","domains":[]})", "missing key at name"},
        {"no domains", R"({"id":"00000000-0000-0000-0000-000000000001","name":"W"})", "missing key at domains"},
        {"number as name", R"({"id":"00000000-0000-0000-0000-000000000001","name":3,"domains":[]})",
         "expected string at name"},
        {"domain not text", R"({"id":"00000000-0000-0000-0000-000000000001","name":"W","domains":[1]})",
         "expected string at domains[0]"},
    };
    for (const auto& c : rejects) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeJsonText<Blocklist>(c.json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
}

TEST(BlocklistChoice, MergesSitesAndAppsInOrderOfFirstOccurrence) {
    const std::vector<Blocklist> lists = {
        makeList("A", {"Example.com", "www.example.com", "m.example.com"},
                 {{"com.vendor.chat", "A1B2C3D4E5", "Chat"}, {"com.vendor.chat", std::nullopt, "Chat"}}),
        makeList("B", {"example.com", "other.org", "WWW.example.com"},
                 {{"com.vendor.chat", "A1B2C3D4E5", "Chat renamed"}, {"com.vendor.Chat", "A1B2C3D4E5", "Chat"}}, 2),
    };
    EXPECT_EQ(Blocklist::unionOf(lists),
              (std::vector<std::string>{"example.com", "www.example.com", "m.example.com", "other.org"}));
    // Two rules are the same app when bundle ID and team ID both match, and letter case counts in
    // the bundle ID. "Chat renamed" is dropped as a repeat of the first rule, whose name is kept.
    EXPECT_EQ(Blocklist::unionApps(lists), (std::vector<AppRule>{{"com.vendor.chat", "A1B2C3D4E5", "Chat"},
                                                                 {"com.vendor.chat", std::nullopt, "Chat"},
                                                                 {"com.vendor.Chat", "A1B2C3D4E5", "Chat"}}));

    EXPECT_TRUE(lists[0].holds("example.com"));
    EXPECT_FALSE(makeList("M", {"m.example.com"}).holds("example.com"));
    // The argument is not folded: even the spelling the list was made with finds nothing, so
    // callers pass lower case.
    EXPECT_FALSE(lists[0].holds("Example.com"));

    const Uuid ids[] = {lists[1].id, Uuid{}, lists[0].id, lists[1].id};
    // The result follows the order of the lists, not of the ids: B, unknown, A, B gives A then B,
    // with the unknown id skipped and the repeat dropped.
    EXPECT_EQ(Blocklist::resolve(ids, lists), lists);
}

TEST(BlocklistChoice, RefusesAChoiceThatCannotBeBlockedWithItsSentence) {
    // firstSites ends with 300 + 100 = 400 names and secondSites with 300 + 100 + 201 = 601. Their
    // union is 300 + 100 + 100 + 201 = 701, the number in the last case; the first 400 of
    // secondSites bring it to exactly 500, which still passes.
    auto shared = numberedDomains(300);
    auto firstSites = shared;
    auto secondSites = shared;
    for (auto& extra : numberedDomains(100, ".one.test")) firstSites.push_back(extra);
    for (auto& extra : numberedDomains(100, ".two.test")) secondSites.push_back(extra);
    auto twoHundredMore = numberedDomains(201, ".three.test");
    secondSites.insert(secondSites.end(), twoHundredMore.begin(), twoHundredMore.end());

    struct Case {
        const char* name;
        std::vector<Blocklist> lists;
        std::optional<std::string> problem;
    };
    // Some choices break two rules and so fix the order of the checks: an empty list is reported
    // before too many apps, and apps before sites. Both limits are inclusive, at 500 sites and 64
    // apps. Too many sites in a lone list names that list; with two lists the total is given, even
    // though B alone has 601.
    const Case cases[] = {
        {"nothing chosen", {}, std::nullopt},
        {"empty list named before a count",
         {makeList("Many", {}, numberedApps(70)), makeList("Bare", {}, {}, 2)},
         "\u201CBare\u201D has nothing in it yet."},
        {"sites only and apps only pass",
         {makeList("Sites", {"example.com"}), makeList("Apps", {}, numberedApps(1), 2)},
         std::nullopt},
        {"at both limits", {makeList("Full", numberedDomains(500), numberedApps(64))}, std::nullopt},
        {"one app too many, sites too",
         {makeList("Full", numberedDomains(501), numberedApps(65))},
         "Together these come to 65 apps \u2014 Mirelund can block 64 at once."},
        {"one list with too many sites",
         {makeList("Huge", numberedDomains(501))},
         "\u201CHuge\u201D has 501 sites \u2014 Mirelund can block 500 at once."},
        {"shared sites counted once",
         {makeList("A", firstSites), makeList("B", {secondSites.begin(), secondSites.begin() + 400}, {}, 2)},
         std::nullopt},
        {"lists together too many",
         {makeList("A", firstSites), makeList("B", secondSites, {}, 2)},
         "Together these come to 701 sites \u2014 Mirelund can block 500 at once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Blocklist::problem(c.lists), c.problem);
    }
}

TEST(BlocklistTexts, CountsAndQuotedNames) {
    struct Case {
        long sites;
        long apps;
        const char* text;
    };
    // A zero count is left out when the other is not zero; with both zero the text falls back to 0
    // sites.
    const Case cases[] = {{0, 0, "0 sites"},          {1, 0, "1 site"}, {3, 1, "3 sites and 1 app"},
                          {1, 1, "1 site and 1 app"}, {0, 2, "2 apps"}, {12, 0, "12 sites"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Blocklist::contents(c.sites, c.apps), c.text);
    }
    EXPECT_EQ(Blocklist::appsText(0), "0 apps");

    const std::vector<std::string> names = {"Social", "News", "Video", "Shopping"};
    // Two names are quoted and the rest counted: 4 - 2 = 2 more. With exactly two, no count
    // follows.
    EXPECT_EQ(ListNames::quoted(names), "\u201CSocial\u201D + \u201CNews\u201D + 2 more");
    EXPECT_EQ(ListNames::quoted(std::span(names).first(2)), "\u201CSocial\u201D + \u201CNews\u201D");
}

} // namespace
} // namespace mirelund::app
