/*
 * Checks how the cover's title, line, note and spoken title come out of a block reading, at one
 * fixed time and in UTC, so the machine's clock and zone do not matter.
 */
#include "AppFeature/BlockedApps/BlockedAppScreen.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

// A session 600 s into 3600, which leaves 3000 s. A break is given as its start on that same scale
// and its length, so {500, 300} is under way at 600 and {1200, 90} is still ahead.
SessionState coverWordsSession(std::vector<BreakWindow> breaks = {}, std::optional<std::string> scheduleName = {}) {
    SessionState session;
    session.totalDuration = 3600;
    session.consumed = 600;
    session.breaks = std::move(breaks);
    session.scheduleName = std::move(scheduleName);
    session.apps = {{"org.example.Chat", "Q1W2E3R4T5", "Chat"}};
    return session;
}

TEST(BlockedAppScreenWords, WordsTheCoverFromTheReading) {
    const auto utc = Calendar::inZone("UTC");
    ASSERT_TRUE(utc);
    // 09:25:10 UTC: an end 600 s on rounds up to 09:36.
    const Date now{utc->date({2026, 1, 15}, 9, 25)->sinceReferenceDate + 10};
    struct Case {
        const char* name;
        BlockReading reading;
        std::string line;
        std::string spoken;
    };
    const SessionLists twoLists{{"Social", "News"}, {}};
    // The last two numbers of a reading decide the times, not the session's own 3000 s. On the
    // break, 200 s on from 09:25:10 is 09:28:30, rounded up to 09:29. A schedule's name takes the
    // place of the lists' names when both are there.
    const Case cases[] = {
        {"no session", {std::nullopt, SessionLists::none(), std::nullopt, std::nullopt}, "", "Chat is blocked"},
        {"blocking, no break ahead",
         {coverWordsSession(), SessionLists::none(), 600, 600},
         "Until 09:36",
         "Chat is blocked until 09:36"},
        {"a break of 90 s ahead names two minutes",
         {coverWordsSession({{1200, 90}}), SessionLists::none(), 600, 600},
         "Until a 2\u2011minute break",
         "Chat is blocked until 09:36"},
        {"on a break",
         {coverWordsSession({{500, 300}}), SessionLists::none(), 200, 600},
         "Until 09:29",
         "Chat is blocked until 09:29"},
        {"a schedule's name",
         {coverWordsSession({}, "Mornings"), twoLists, 600, 600},
         "Until 09:36 \u00B7 Mornings",
         "Chat is blocked until 09:36"},
        {"the lists' names",
         {coverWordsSession(), twoLists, 600, 600},
         "Until 09:36 \u00B7 Social + News",
         "Chat is blocked until 09:36"},
        {"consumed past the total, no remaining: never earlier than now",
         {[] {
              auto session = coverWordsSession();
              // 3600 less 4000 would put the end 400 s ago; held at now, 09:25:10 rounds up to
              // 09:26.
              session.consumed = 4000;
              return session;
          }(),
          SessionLists::none(), std::nullopt, std::nullopt},
         "Until 09:26",
         "Chat is blocked until 09:26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The German locale writes times on a 24-hour clock, hence 09:36; the sentences stay
        // English.
        const auto words = BlockedAppScreen::words("Chat", std::nullopt, c.reading, now, "de_DE", *utc);
        EXPECT_EQ(words.title, "Chat is blocked");
        EXPECT_EQ(words.line, c.line);
        EXPECT_EQ(words.note, "It can't be stopped early.");
        EXPECT_EQ(words.spokenTitle, c.spoken);
    }
}

} // namespace
} // namespace mirelund::app
