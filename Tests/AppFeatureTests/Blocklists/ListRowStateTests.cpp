#include "AppFeature/Blocklists/ListRowState.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "AppFeatureTests/Schedules/ScheduleWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using testing::kUTC;
using testing::makeList;
using testing::makeSchedule;
using testing::monday;
using Chip = ListRowState::Chip;

TEST(ListRowTexts, CountsAreSingularOnlyForOne) {
    const struct {
        long websites, apps;
        const char* holds;
        const char* summary;
    } cases[] = {
        {0, 0, "Empty: add a website or an app", "During a block this list stops 0 websites and 0 apps."},
        {1, 0, "1 website", "During a block this list stops 1 website and 0 apps."},
        {3, 0, "3 websites", "During a block this list stops 3 websites and 0 apps."},
        {0, 1, "1 app", "During a block this list stops 0 websites and 1 app."},
        {12, 2, "12 websites \u00B7 2 apps", "During a block this list stops 12 websites and 2 apps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holds);
        EXPECT_EQ(ListRowState::holdsText(c.websites, c.apps), c.holds);
        EXPECT_EQ(ListRowState::summary(c.websites, c.apps), c.summary);
    }
}

// The running session, as the list rows see it.
struct RowSession {
    SessionState session;
    bool isOnBreak = false;
    std::optional<StartedLists> started;
};

const AppRule kChat{"org.example.Chat", "A1B2C3D4E5", "Chat"};
const AppRule kGame{"org.example.Game", "A1B2C3D4E5", "Game"};

RowSession byHand(const Blocklist& list, std::vector<std::string> domains, std::vector<AppRule> apps = {}) {
    SessionState session;
    session.id = *Uuid::parse("5E55A0B1-0000-4000-8000-000000000001");
    session.domains = std::move(domains);
    session.apps = std::move(apps);
    return {session, false, StartedLists{session.id, {list.id}}};
}

TEST(ListRowChips, SayWhatEachListIsDoingNow) {
    const auto news = makeList("News", {"News.example", "paper.example"}, {}, 1);
    const auto empty = makeList("Empty", {}, {}, 2);
    const auto chat = makeList("Chat", {"chat.example"}, {kChat}, 3);

    auto mornings = makeSchedule(1, "Mornings", {news, empty});
    auto paused = makeSchedule(2, "Paused", {empty});
    paused.isEnabled = false;
    auto pausedNews = makeSchedule(6, "Paused news", {news});
    pausedNews.isEnabled = false;
    auto sameStart = makeSchedule(3, "Also mornings", {news});
    sameStart.breaks = BreakPattern::shortBreaks;
    auto withBreaks = makeSchedule(4, "Focus", {chat}, {2}, 600, 7'200);
    withBreaks.breaks = BreakPattern::shortBreaks;
    auto tooShortForBreaks = makeSchedule(5, "Quick", {chat}, {2}, 540, 1'800);
    tooShortForBreaks.breaks = BreakPattern::shortBreaks;

    auto newsSession = byHand(news, {"news.example", "paper.example"});
    auto scheduled = newsSession;
    scheduled.started.reset();
    scheduled.session.scheduleID = mornings.id;
    auto otherSession = newsSession;
    otherSession.started->sessionID = *Uuid::parse("5E55A0B1-0000-4000-8000-0000000000FF");
    auto onBreak = newsSession;
    onBreak.isOnBreak = true;
    auto narrower = byHand(news, {"news.example"});
    auto wider = byHand(news, {"news.example", "paper.example", "more.example"});
    auto emptied = byHand(empty, {"gone.example"});
    auto sitesOnly = byHand(chat, {"chat.example"});
    auto otherApp = byHand(chat, {"chat.example"}, {kGame});
    auto sameApps = byHand(chat, {"CHAT.example"}, {kChat});

    using Schedules = std::optional<std::vector<Schedule>>;
    const struct {
        const char* name;
        Blocklist list;
        std::optional<RowSession> session;
        Schedules schedules;
        std::optional<Chip> chip;
    } cases[] = {
        {"an empty list without schedules", empty, {}, {}, Chip::cantStart("Can't start a block")},
        {"an empty list with a paused schedule",
         empty,
         {},
         Schedules{{paused}},
         Chip::cantStart("Can't start a block")},
        {"an empty list with an enabled schedule",
         empty,
         {},
         Schedules{{paused, mornings}},
         Chip::cantStart("Can't start a block \u00B7 its schedule won't run")},
        {"a list blocked by hand, its sites in another case", news, newsSession, {}, Chip::blocking("Blocking now")},
        {"a blocked list emptied since", empty, emptied, {}, Chip::blocking("Blocking now")},
        {"a blocked list on a break", news, onBreak, {}, Chip::blocking("On a break")},
        {"a list that gained a site", news, narrower, {}, Chip::blocking("Blocking as it was at the start")},
        {"a list that only lost sites", news, wider, {}, Chip::blocking("Blocking now")},
        {"a list that gained its first app in a sites-only session",
         chat,
         sitesOnly,
         {},
         Chip::blocking("Blocking now \u00B7 websites only")},
        {"a list whose app the session does not block",
         chat,
         otherApp,
         {},
         Chip::blocking("Blocking as it was at the start")},
        {"a list whose sites and apps are all blocked", chat, sameApps, {}, Chip::blocking("Blocking now")},
        {"a session recorded under another identifier", news, otherSession, {}, std::nullopt},
        {"a scheduled session", news, scheduled, Schedules{{mornings}}, Chip::blocking("Blocking now")},
        {"a scheduled session whose schedule was deleted", news, scheduled, Schedules{{sameStart}},
         Chip::scheduled("09:00\u201311:00 \u00B7 with breaks")},
        {"a scheduled session before the schedules are read", news, scheduled, {}, std::nullopt},
        {"two schedules at the same time: the first stored speaks",
         news,
         {},
         Schedules{{mornings, sameStart}},
         Chip::scheduled("09:00\u201311:00 +1")},
        {"the soonest schedule first",
         chat,
         {},
         Schedules{{withBreaks, tooShortForBreaks}},
         Chip::scheduled("09:00\u201309:30 +1")},
        {"breaks that fit the window",
         chat,
         {},
         Schedules{{withBreaks}},
         Chip::scheduled("10:00\u201312:00 \u00B7 with breaks")},
        {"a list with sites and only a paused schedule", news, {}, Schedules{{pausedNews}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = ListRowState::make(
            c.list, c.session ? std::optional(c.session->session) : std::nullopt, c.session && c.session->isOnBreak,
            c.session ? c.session->started : std::nullopt, c.schedules, monday(8, 0), kUTC);
        EXPECT_EQ(state.chip, c.chip);
        EXPECT_EQ(state.holds, ListRowState::holdsText(static_cast<long>(c.list.domains.size()),
                                                       static_cast<long>(c.list.apps.size())));
    }
}

} // namespace
} // namespace mirelund::app
