#include "AppFeature/Blocklists/AppSites.h"
#include "AppFeature/Blocklists/Blocklist.h"
#include "MirelundCore/DomainValidator.h"

#include <gtest/gtest.h>

#include <set>

namespace mirelund::app {
namespace {

TEST(BuiltInLists, SevenListsInOrderWithTheirFacesCountsAndOneNote) {
    struct Expected {
        const char* name;
        std::size_t sites;
        const char* icon;
        const char* tint;
    };
    const Expected expected[] = {
        {"Social", 21, "person.2.fill", "blue"},        {"News", 23, "newspaper.fill", "indigo"},
        {"Video", 15, "play.rectangle.fill", "purple"}, {"Shopping", 12, "cart.fill", "teal"},
        {"Gaming", 13, "gamecontroller.fill", "green"}, {"Adult", 38, "eye.slash.fill", "pink"},
        {"Sports", 10, "figure.run", "mint"},
    };
    const auto& lists = Blocklist::curatedDefaults();
    ASSERT_EQ(lists.size(), std::size(expected));
    std::set<std::string> everyName;
    std::size_t total = 0;
    for (std::size_t index = 0; index < lists.size(); ++index) {
        const auto& list = lists[index];
        SCOPED_TRACE(list.name);
        EXPECT_EQ(list.name, expected[index].name);
        EXPECT_EQ(list.domains.size(), expected[index].sites);
        EXPECT_EQ(list.icon, expected[index].icon);
        EXPECT_EQ(list.tint, expected[index].tint);
        EXPECT_TRUE(list.apps.empty());
        EXPECT_FALSE(list.hasChosenFace());
        EXPECT_EQ(list.note.has_value(), list.name == "Adult");
        // Each must pass the daemon's gate unchanged.
        auto accepted = DomainValidator::validate(list.domains);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(*accepted, list.domains);
        everyName.insert(list.domains.begin(), list.domains.end());
        total += list.domains.size();
    }
    EXPECT_EQ(total, 132u);
    EXPECT_EQ(everyName.size(), 132u);
    EXPECT_EQ(lists[5].note, "Covers the most-visited sites, not the category. A hosts file matches names, so a "
                             "determined search still finds others \u2014 this raises the effort, it does not make "
                             "it impossible.");
    const std::vector<std::string> video(lists[2].domains.begin(), lists[2].domains.begin() + 5);
    EXPECT_EQ(video, (std::vector<std::string>{"youtube.com", "m.youtube.com", "music.youtube.com", "youtu.be",
                                               "youtube-nocookie.com"}));
}

TEST(BuiltInLists, AreBuiltOncePerProcessWithFreshIdentifiers) {
    const auto& first = Blocklist::curatedDefaults();
    EXPECT_EQ(&first, &Blocklist::curatedDefaults());
    std::set<Uuid> ids;
    for (const auto& list : first) ids.insert(list.id);
    EXPECT_EQ(ids.size(), first.size());
    EXPECT_FALSE(ids.contains(Uuid{}));
}

TEST(AppSites, LooksUpTheDesktopEntryIDExactly) {
    EXPECT_EQ(AppSites::site({"com.discordapp.Discord", std::nullopt, "Discord"}), "discord.com");
    EXPECT_EQ(AppSites::site({"com.discordapp.discord", std::nullopt, "Discord"}), std::nullopt);
    EXPECT_EQ(AppSites::site({"com.hnc.Discord", std::nullopt, "Discord"}), std::nullopt) << "the other platform's";
    EXPECT_EQ(AppSites::site({"steam", "ABCDEFGHIJ", "Steam"}), Blocklist::curatedDefaults()[4].domains.front());
    for (const auto& [bundleID, site] : AppSites::table()) {
        SCOPED_TRACE(bundleID);
        const std::string one[] = {site};
        auto accepted = DomainValidator::validate(one);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->front(), site);
    }
}

} // namespace
} // namespace mirelund::app
