/*
 * Checks reduce, which takes a State and one Event, changes the State in place and returns the
 * Effects to carry out, in order. A table applies one event to each prepared state and compares
 * the effects, the cover and the previous app afterwards. A second test sends several events
 * through one state, to show that a dismissal whose hide fails still ends with no cover left over.
 * No window server or clock is involved, so a failure here points at the rules themselves.
 */
#include "AppFeature/BlockedApps/BlockedApps.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelund::app {
namespace {

using namespace BlockedApps;

// This application's own pid. When it is in front, as it can be while its cover is up, the cover
// stays and the previous app is left unchanged.
constexpr Pid kOwn = 10;
// Matches on signing ID and team, not on the displayed name: the unsigned copy below is left
// alone.
const AppRule kChatRule{"org.example.Chat", "Q1W2E3R4T5", "Chat"};

// The pid is part of the name, so two Chat processes differ in more than their number when a Cover
// effect is compared.
RunningApp chatApp(Pid pid, bool hidden = false) {
    return {pid, "Chat " + std::to_string(pid), "org.example.Chat", "Q1W2E3R4T5", hidden};
}
// Its signing ID only extends the rule's, with the same team, and it still counts as blocked: the
// case with pid 400 expects it to be hidden.
RunningApp chatHelper(Pid pid) { return {pid, "Chat Helper", "org.example.Chat.helper", "Q1W2E3R4T5", false}; }
RunningApp editorApp(Pid pid) { return {pid, "Editor", "org.example.Editor", "Z9X8C7V6B5", false}; }
RunningApp ownApp() { return {kOwn, "Mirelund", "com.example.mirelund.app", "A1B2C3D4E5", false}; }
// Without a signing ID and team there is nothing for a rule to match, whatever the app is called.
RunningApp unsignedChat(Pid pid) { return {pid, "Chat copy", std::nullopt, std::nullopt, false}; }

// Sets the fields directly instead of sending events, so a case can start anywhere. The front pid
// need not be among the apps: the launch case for 300 starts with 300 in front and an empty list,
// as when an app comes forward before its launch is reported.
State blockingWith(std::vector<RunningApp> apps, std::optional<Pid> front, Screen screen = Screen::down(),
                   std::optional<Pid> previous = std::nullopt) {
    // The initial state carries the own pid, which is how reduce can tell this application from
    // the others.
    State state = State::initial(kOwn);
    state.rules = {kChatRule};
    state.isBlocking = true;
    for (auto& app : apps) state.apps.emplace(app.pid, app);
    state.front = front;
    state.previous = previous;
    state.screen = screen;
    return state;
}

// Only the effects, the cover and the previous app are compared. Changes to the front or to an
// app's hidden flag show up here only through the effects they lead to.
struct ReducerCase {
    const char* name;
    State before;
    Event event;
    std::vector<Effect> effects;
    Screen screenAfter;
    std::optional<Pid> previousAfter;
};

// The order of effects counts: Cover comes before Hide, and hide lists run by ascending pid. With
// 300 in front and 812, 97 and 5 running, the result is a cover for 300, then a hide of 97 and
// 812; Editor 5 matches no rule. Apps already hidden, the front app and the covered app are left
// out of the list. Uncover just takes the panels down, while Dismiss also names the app to hide
// and, after OK, the app to return to.
TEST(BlockedAppsReducer, EveryTransition) {
    // The previous app is the last unblocked one seen in front, so a blocked app or this
    // application coming forward leaves it as it was. OK checks it again before using it: pid 5 no
    // longer running, or pid 6 now matching the rule, gives a Dismiss with no app to return to,
    // though the state keeps the number. When the Editor itself comes forward, Dismiss also names
    // no app, since the Editor is already in front.
    const ReducerCase cases[] = {
        {"block comes: front blocked app covered, others hidden ascending",
         blockingWith({chatApp(300), chatApp(812), chatApp(97), editorApp(5)}, 300),
         Events::BlockChanged{{kChatRule}, true},
         {Effects::Cover{chatApp(300)}, Effects::Hide{{97, 812}}}, Screen::up(300), std::nullopt},
        {"the same block again: no second cover, hide again",
         blockingWith({chatApp(300), chatApp(812)}, 300, Screen::up(300)), Events::BlockChanged{{kChatRule}, true},
         {Effects::Hide{{812}}}, Screen::up(300), std::nullopt},
        {"hidden apps, the front and the covered are never in a hide list",
         blockingWith({chatApp(300), chatApp(812, true), chatHelper(400)}, 300, Screen::up(300)),
         Events::BlockChanged{{kChatRule}, true}, {Effects::Hide{{400}}}, Screen::up(300), std::nullopt},
        {"a break takes the cover down and hides nothing",
         blockingWith({chatApp(300), chatApp(812)}, 300, Screen::up(300)), Events::BlockChanged{{kChatRule}, false},
         {Effects::Uncover{}}, Screen::down(), std::nullopt},
        {"no rules: nothing covered or hidden", blockingWith({chatApp(300)}, 300), Events::BlockChanged{{}, true}, {},
         Screen::down(), std::nullopt},
        {"this application in front: the cover stays, others still hidden",
         blockingWith({chatApp(300), chatApp(812), ownApp()}, kOwn, Screen::up(300)),
         Events::BlockChanged{{kChatRule}, true}, {Effects::Hide{{812}}}, Screen::up(300), std::nullopt},
        {"an unsigned copy never matches", blockingWith({unsignedChat(300)}, 300),
         Events::BlockChanged{{kChatRule}, true}, {}, Screen::down(), std::nullopt},
        {"listed: the same pid twice keeps the later entry", blockingWith({}, std::nullopt),
         Events::Listed{{chatApp(300, true), chatApp(300)}, std::nullopt}, {Effects::Hide{{300}}}, Screen::down(),
         std::nullopt},
        {"listed: a front missing from the list takes the cover down",
         blockingWith({chatApp(300)}, 300, Screen::up(300)), Events::Listed{{chatApp(300, true)}, 77},
         {Effects::Uncover{}}, Screen::down(), std::nullopt},
        {"listed: this application as front keeps the cover", blockingWith({chatApp(300)}, 300, Screen::up(300)),
         Events::Listed{{chatApp(300)}, kOwn}, {}, Screen::up(300), std::nullopt},
        {"listed: a non-blocked front becomes previous", blockingWith({}, std::nullopt),
         Events::Listed{{editorApp(5)}, 5}, {}, Screen::down(), 5},
        {"came to front: a blocked app is covered", blockingWith({editorApp(5)}, 5, Screen::down(), 5),
         Events::CameToFront{chatApp(300)}, {Effects::Cover{chatApp(300)}}, Screen::up(300), 5},
        {"came to front: a non-blocked app becomes previous", blockingWith({}, std::nullopt),
         Events::CameToFront{editorApp(5)}, {}, Screen::down(), 5},
        {"came to front: this application changes nothing", blockingWith({chatApp(300)}, 300, Screen::up(300)),
         Events::CameToFront{ownApp()}, {}, Screen::up(300), std::nullopt},
        {"came to front: the covered app again after another app, nothing",
         blockingWith({chatApp(300)}, 300, Screen::up(300)), Events::CameToFront{chatApp(300)}, {}, Screen::up(300),
         std::nullopt},
        {"came to front: the covered app again after this application, covered again",
         blockingWith({chatApp(300), ownApp()}, kOwn, Screen::up(300)), Events::CameToFront{chatApp(300)},
         {Effects::Cover{chatApp(300)}}, Screen::up(300), std::nullopt},
        {"came to front: a second blocked app moves the cover and hides the first",
         blockingWith({chatApp(300)}, 300, Screen::up(300)), Events::CameToFront{chatApp(301)},
         {Effects::Cover{chatApp(301)}, Effects::Hide{{300}}}, Screen::up(301), std::nullopt},
        {"came to front: a non-blocked app dismisses the cover",
         blockingWith({chatApp(300)}, 300, Screen::up(300)), Events::CameToFront{editorApp(5)},
         {Effects::Dismiss{300, std::nullopt}}, Screen::down(), 5},
        {"launched: a blocked app is hidden", blockingWith({}, std::nullopt), Events::Launched{chatApp(300)},
         {Effects::Hide{{300}}}, Screen::down(), std::nullopt},
        {"launched: a blocked app already hidden is left", blockingWith({}, std::nullopt),
         Events::Launched{chatApp(300, true)}, {}, Screen::down(), std::nullopt},
        {"launched: the front app is left to the cover", blockingWith({}, 300), Events::Launched{chatApp(300)}, {},
         Screen::down(), std::nullopt},
        {"unhidden: a blocked app not in front is hidden again", blockingWith({chatApp(300, true)}, 5),
         Events::Unhidden{300}, {Effects::Hide{{300}}}, Screen::down(), std::nullopt},
        {"unhidden: the front app under its cover is left", blockingWith({chatApp(300, true)}, 300, Screen::up(300)),
         Events::Unhidden{300}, {}, Screen::up(300), std::nullopt},
        {"unhidden: the front app, dismissed and shown again without a change of front, is covered",
         blockingWith({chatApp(300, true), editorApp(5)}, 300, Screen::down(), 5), Events::Unhidden{300},
         {Effects::Cover{chatApp(300)}}, Screen::up(300), 5},
        {"unhidden: the front app over another's cover moves the cover and hides that one",
         blockingWith({chatApp(300, true), chatApp(301)}, 300, Screen::up(301)), Events::Unhidden{300},
         {Effects::Cover{chatApp(300)}, Effects::Hide{{301}}}, Screen::up(300), std::nullopt},
        {"hidden: noted only", blockingWith({chatApp(300)}, 5), Events::Hidden{300}, {}, Screen::down(),
         std::nullopt},
        {"quit: the covered app takes the cover down",
         blockingWith({chatApp(300), editorApp(5)}, 300, Screen::up(300), 5), Events::Quit{300}, {Effects::Uncover{}},
         Screen::down(), 5},
        {"quit: another app clears previous", blockingWith({chatApp(300), editorApp(5)}, 300, Screen::up(300), 5),
         Events::Quit{5}, {}, Screen::up(300), std::nullopt},
        {"hide failed: the app still in front is covered again", blockingWith({chatApp(300)}, 300),
         Events::HideFailed{300}, {Effects::Cover{chatApp(300)}}, Screen::up(300), std::nullopt},
        {"hide failed: the app no longer in front closes the left-over cover",
         blockingWith({chatApp(300), editorApp(5)}, 5, Screen::down(), 5), Events::HideFailed{300},
         {Effects::Uncover{}}, Screen::down(), 5},
        {"hide failed: after the block ended the left-over cover is closed",
         [] {
             // Starts like the case where a failed hide covers the front app again; only the
             // blocking flag differs.
             auto state = blockingWith({chatApp(300)}, 300);
             // The helper turns blocking on, so it is switched off here. With no block in force,
             // the failed hide must close the panels instead of covering 300 again.
             state.isBlocking = false;
             return state;
         }(),
         Events::HideFailed{300}, {Effects::Uncover{}}, Screen::down(), std::nullopt},
        {"hide failed: a cover up meanwhile is left alone", blockingWith({chatApp(300), chatApp(301)}, 301,
                                                                          Screen::up(301)),
         Events::HideFailed{300}, {}, Screen::up(301), std::nullopt},
        {"ok: returns to a running, non-blocked previous app",
         blockingWith({chatApp(300), editorApp(5)}, 300, Screen::up(300), 5), Events::Ok{},
         {Effects::Dismiss{300, 5}}, Screen::down(), 5},
        {"ok: a previous app that quit is not activated", blockingWith({chatApp(300)}, 300, Screen::up(300), 5),
         Events::Ok{}, {Effects::Dismiss{300, std::nullopt}}, Screen::down(), 5},
        {"ok: a previous app that now matches is not activated",
         blockingWith({chatApp(300), chatApp(6)}, 300, Screen::up(300), 6), Events::Ok{},
         {Effects::Dismiss{300, std::nullopt}}, Screen::down(), 6},
        {"ok: with the cover down, nothing", blockingWith({chatApp(300)}, 300), Events::Ok{}, {}, Screen::down(),
         std::nullopt},
        {"tick: the cover over the front app holds the keyboard", blockingWith({chatApp(300)}, 300, Screen::up(300)),
         Events::Tick{}, {Effects::HoldKeyboard{}}, Screen::up(300), std::nullopt},
        {"tick: this application in front, nothing", blockingWith({chatApp(300)}, kOwn, Screen::up(300)),
         Events::Tick{}, {}, Screen::up(300), std::nullopt},
    };
    // The expectations do not stop the loop, so one wrong case still lets the later ones run, and
    // the trace names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because reduce writes to the state it is given and the table is const.
        State state = c.before;
        // This call makes the transition; the two checks after it read the state it leaves behind.
        EXPECT_EQ(reduce(state, c.event), c.effects);
        EXPECT_EQ(state.screen, c.screenAfter);
        EXPECT_EQ(state.previous, c.previousAfter);
    }
}

// A covered app that will not hide while the user moves to another app: the dismissal leaves the panels up,
// and the failed hide closes them, so what is on screen and the state agree.
TEST(BlockedAppsReducer, AFailedDismissalOfAnAppNoLongerInFrontClosesTheCover) {
    // No app is in front yet, so the first event below is what raises the cover.
    State state = blockingWith({chatApp(300), editorApp(5)}, std::nullopt);
    EXPECT_EQ(reduce(state, Events::CameToFront{chatApp(300)}), std::vector<Effect>{Effects::Cover{chatApp(300)}});
    // The state already counts the cover as down here, while the panels wait for the outcome of
    // the hide.
    EXPECT_EQ(reduce(state, Events::CameToFront{editorApp(5)}),
              (std::vector<Effect>{Effects::Dismiss{300, std::nullopt}}));
    // The Editor is in front, so the failure closes the panels. Had 300 still been in front, the
    // same event would have covered it again.
    EXPECT_EQ(reduce(state, Events::HideFailed{300}), std::vector<Effect>{Effects::Uncover{}});
    EXPECT_EQ(state.screen, Screen::down());
    // With the cover down a tick must not hold the keyboard, or the Editor would lose it.
    EXPECT_EQ(reduce(state, Events::Tick{}), std::vector<Effect>{});
    // It is covered again as soon as it comes back to the front.
    EXPECT_EQ(reduce(state, Events::CameToFront{chatApp(300)}), std::vector<Effect>{Effects::Cover{chatApp(300)}});
}

} // namespace
} // namespace mirelund::app
