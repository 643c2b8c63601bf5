// What the intents offer a person: the lists found by identifier, name or suggestion, the five lengths, and the
// phrases shown in the application.

#include "AppFeature/Intents/BlocklistEntity.h"
#include "AppFeature/Intents/SessionLength.h"
#include "AppFeature/Intents/SiriPhrases.h"
#include "AppFeatureTests/Intents/IntentWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app::testing {
namespace {

std::vector<std::string> namesOf(const std::vector<BlocklistEntity>& entities) {
    std::vector<std::string> names;
    for (const auto& entity : entities) names.push_back(entity.name);
    return names;
}

TEST(BlocklistEntityQuery, FindsListsByIdentifierNameAndContents) {
    const auto cafe = makeList("Café News", {"A.com", "a.com"}, numberedApps(2), 4);
    const auto appsOnly = makeList("Chat apps", {}, numberedApps(1), 5);
    std::vector<Blocklist> saved{socialList(), cafe, appsOnly};
    const BlocklistEntityQuery query{[&saved] { return saved; }};

    const auto gone = makeList("Gone", {}, {}, 9).id;
    const std::vector<Uuid> asked{cafe.id, gone, cafe.id};
    const auto found = query.entities(std::span<const Uuid>(asked));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], found[2]);
    EXPECT_EQ(found[1], (BlocklistEntity{gone, "Deleted list", 0, "trash", 0}));
    EXPECT_EQ(found[0].siteCount, 1) << "two domains that differ only in case count once";
    EXPECT_EQ(found[0].appCount, 2);

    EXPECT_EQ(namesOf(query.entities(std::string_view("cafe"))), std::vector<std::string>{"Café News"})
        << "case and accents aside";
    EXPECT_EQ(query.entities(std::string_view(" \n cafe\t")), query.entities(std::string_view("cafe")));
    EXPECT_TRUE(query.entities(std::string_view("  \n")).empty());
    EXPECT_EQ(namesOf(query.allEntities()), (std::vector<std::string>{"Social", "Café News", "Chat apps"}));
    EXPECT_EQ(namesOf(query.suggestedEntities()), (std::vector<std::string>{"Social", "Café News"}))
        << "a list of apps alone is never offered";

    saved.clear();
    EXPECT_TRUE(query.allEntities().empty());
    EXPECT_EQ(query.entities(std::span<const Uuid>(asked)).front().name, "Deleted list");
}

TEST(SessionLength, OffersExactlyFiveLengths) {
    std::vector<std::pair<std::string_view, double>> offered;
    for (const auto& length : SessionLength::allCases()) offered.emplace_back(length.title, length.seconds);
    EXPECT_EQ(offered,
              (std::vector<std::pair<std::string_view, double>>{
                  {"15 minutes", 900}, {"30 minutes", 1800}, {"1 hour", 3600}, {"2 hours", 7200}, {"4 hours", 14400}}));
    EXPECT_EQ(SessionLength::fromRawValue("60")->seconds, 3600);
    EXPECT_EQ(SessionLength::fromRawValue("45"), std::nullopt);
    EXPECT_EQ(SessionLength::fromRawValue("30")->synonyms.back(), "half hour");
}

TEST(SiriPhrases, TakeTheFirstListWithSomethingInIt) {
    const auto quoted = makeList("\u201CDeep\u201D work \U0001F9E0", {"a.com"}, {}, 6);
    EXPECT_EQ(SiriPhrases::tip(std::vector{emptyList()}), std::nullopt);
    EXPECT_EQ(SiriPhrases::settings(std::vector{emptyList()}),
              (std::vector<std::string>{"Start a session in Mirelund", "Block for 30 minutes with Mirelund",
                                        "How long is left in Mirelund"}));
    EXPECT_EQ(SiriPhrases::tip(std::vector{emptyList(), quoted}),
              (std::vector<std::string>{"Start a session in Mirelund",
                                        "Block \u201CDeep\u201D work \U0001F9E0 with Mirelund"}));
    EXPECT_EQ(SiriPhrases::settings(std::vector{quoted}).size(), 4u);
}

} // namespace
} // namespace mirelund::app::testing
