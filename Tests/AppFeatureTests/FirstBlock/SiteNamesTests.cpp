/*
 * Checks the short line of familiar site names that stands for a list's domains, first one rule at
 * a time with small lists, then with the lists the app starts with. Names keep the order of the
 * domains, each appears once, and there are at most three.
 */
#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/FirstBlock/SiteNames.h"

#include <gtest/gtest.h>

#include <map>

namespace mirelund::app {
namespace {

TEST(SiteNames, GiveAFewEverydayNamesOfAList) {
    struct Case {
        const char* name;
        std::vector<std::string> domains;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"no domains", {}, std::nullopt},
        {"no named domain", {"pornhub.com", "xvideos.com"}, std::nullopt},
        {"all of one site", {"reddit.com", "old.reddit.com", "new.reddit.com", "redd.it"}, "Reddit"},
        {"typed with capitals and www", {"WWW.YouTube.com"}, "YouTube"},
        {"an unnamed domain before a named one", {"lobste.rs", "theverge.com"}, "The Verge\u2026"},
        {"more than three sites", {"espn.com", "nba.com", "formula1.com", "netflix.com"}, "ESPN, NBA, Formula 1\u2026"},
        {"a subdomain not in the table", {"x.com", "music.youtube.com"}, "X\u2026"},
        {"a parent domain is never asked", {"www.news.ycombinator.com", "ycombinator.com"}, "Hacker News\u2026"},
        {"the Gaming list",
         {"steampowered.com", "store.steampowered.com", "steamcommunity.com", "epicgames.com", "roblox.com",
          "chess.com"},
         "Steam, Roblox, Chess.com\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SiteNames::examples(c.domains), c.line);
    }
}

TEST(SiteNames, NameTheBuiltInListsSites) {
    // A list in which no domain has a name gets no line at all, not a lone ellipsis.
    const std::map<std::string, std::optional<std::string>> expected{
        {"Social", "Reddit, X, Instagram\u2026"},     {"News", "Hacker News, The Verge, The New York Times\u2026"},
        {"Video", "YouTube, Netflix, Twitch\u2026"},  {"Shopping", "Amazon, eBay, Temu\u2026"},
        {"Gaming", "Steam, Roblox, Chess.com\u2026"}, {"Adult", std::nullopt},
        {"Sports", "ESPN, NBA, Formula 1\u2026"},
    };
    for (const auto& list : Blocklist::curatedDefaults()) {
        SCOPED_TRACE(list.name);
        // Stops before `at`, which would throw for a name without an entry. A list added to the
        // defaults needs its line above.
        ASSERT_TRUE(expected.contains(list.name));
        EXPECT_EQ(SiteNames::examples(list.domains), expected.at(list.name));
    }
}

} // namespace
} // namespace mirelund::app
