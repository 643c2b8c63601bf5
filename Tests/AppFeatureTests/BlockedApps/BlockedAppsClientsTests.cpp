/*
 * Checks the parts that cover a blocked application, find the one in front, hide it and register
 * the keeper. `KeyHold` is tested as a bare decision, `CoverPanels` through the calls it leaves on
 * a recorded window server and the lines it logs. The two clients are built from functions the
 * tests supply, which count calls and change their answers through captured variables. Where
 * waiting matters, the test advances the clock itself and can look on both sides of a limit.
 */
#include "AppFeature/BlockedApps/CoverPanels.h"
#include "AppFeature/BlockedApps/FrontAppClient.h"
#include "AppFeature/BlockedApps/KeeperAgentClient.h"
#include "MirelundCore/Keeper.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Testing/RecordedWindowServer.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::testing::RecordedWindowServer;

TEST(KeyHoldDecision, YieldsInOrderAndGivesUpAfterFiveRetakesIn5Seconds) {
    // Window 7 was already above when the cover showed, and no retake has been counted yet.
    KeyHold hold{{7}, {}};
    struct Case {
        const char* name;
        KeyHold::Situation situation;
        KeyHold::Decision decision;
    };
    // Where two conditions hold at once, the order shows: having the keyboard wins over being
    // switched away, and that wins over another window of ours. Of the windows 7 and 8, it is 8
    // that makes the cover yield.
    const Case cases[] = {
        {"a cover has the keyboard", {.ownKey = true, .away = true}, KeyHold::Decision::held()},
        {"session switched away", {.away = true, .appKey = true}, KeyHold::Decision::leave(KeyHold::Reason::away)},
        {"another window of ours", {.appKey = true}, KeyHold::Decision::leave(KeyHold::Reason::ownWindow)},
        {"a new window above", {.above = {7, 8}}, KeyHold::Decision::leave(KeyHold::Reason::windowAbove)},
        {"windows above since the show", {.above = {7}}, KeyHold::Decision::retake()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hold.decide(c.situation), c.decision);
    }
    EXPECT_TRUE(hold.eventRetakes.empty()) << "hold requests never count";
    for (int retake = 0; retake < 5; ++retake)
        EXPECT_EQ(hold.decide({.now = 10.0 + retake * 0.5, .fromEvent = true}), KeyHold::Decision::retake());
    // Five retakes, from 10.0 to 12.0, are already counted. Neither this refusal nor the hold
    // request after it adds to them: at 15.0 the retakes from 10.5 to 12.0 make four, which leaves
    // room for a fifth.
    EXPECT_EQ(hold.decide({.now = 12.5, .fromEvent = true}), KeyHold::Decision::leave(KeyHold::Reason::tooOften));
    EXPECT_EQ(hold.decide({.now = 12.5}), KeyHold::Decision::retake()) << "a hold request still retakes";
    // The retake of 10.0 is exactly 5 s old at 15.0 and no longer counts.
    EXPECT_EQ(hold.decide({.now = 15.0, .fromEvent = true}), KeyHold::Decision::retake());
}

// `uptime` holds `this`, so the world has to stay where it was built; the registry comes first
// because the settings use its queue and sink.
struct PanelsWorld {
    platform::testing::TestRegistry registry;
    std::shared_ptr<RecordedWindowServer> server = std::make_shared<RecordedWindowServer>();
    std::shared_ptr<CoverPanels> panels = std::make_shared<CoverPanels>(CoverPanels::Settings{
        .server = server,
        .panels = server,
        .main = *registry.queue,
        .uptime = [this] { return std::chrono::duration<double>(registry.clock.now()).count(); },
        .log = platform::Logger(registry.sink, "com.example.mirelund.app", "screen"),
    });
    int oks = 0;
};

TEST(CoverPanels, CoverEveryScreenAndFollowAScreenAttachedWhileShowing) {
    PanelsWorld world;
    world.server->screenFrames = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
    world.panels->show({std::nullopt, "Chat is blocked", "", "", ""}, [&](auto) { ++world.oks; });
    // Panels are made for both screens before either comes to the front, and one alone takes the
    // keyboard.
    EXPECT_EQ(world.server->calls, (std::vector<std::string>{"panel 1 made", "panel 2 made", "panel 1 front",
                                                             "panel 2 front", "panel 1 key"}));
    world.server->calls.clear();
    world.server->changeScreens({{0, 0, 1280, 800}, {1280, 0, 1920, 1080}, {3200, 0, 1280, 800}});
    EXPECT_EQ(world.panels->panelCount(), 3u);
    EXPECT_TRUE(world.panels->isShowing());
    EXPECT_EQ(world.panels->viewState().title, "Chat is blocked");
    world.panels->confirm();
    EXPECT_EQ(world.oks, 1);
    // Closed, a change of screens rebuilds the panels hidden.
    world.panels->close();
    world.server->calls.clear();
    world.server->changeScreens({{0, 0, 1280, 800}});
    // Numbering from 3 shows that the third screen led to a whole new set, 3 to 5, in place of 1
    // and 2. Panel 6 is made but gets no front or key call, since the cover is closed.
    EXPECT_EQ(world.server->calls,
              (std::vector<std::string>{"panel 3 out", "panel 3 closed", "panel 4 out", "panel 4 closed", "panel 5 out",
                                        "panel 5 closed", "panel 6 made"}));
    EXPECT_FALSE(world.panels->isShowing());
    world.panels->tearDown();
    world.panels->confirm();
    EXPECT_EQ(world.oks, 1) << "nothing reaches a torn-down cover's handler";
}

TEST(CoverPanels, ALostKeyboardIsTakenBackOnceAfterTheLastLoss) {
    PanelsWorld world;
    world.panels->show({}, [](auto) {});
    // Window 9001 is the cover's own; 42 to 45 are others. This loss would lead to a retake at 200
    // ms, but the keyboard comes back at 100 ms and is lost again at once, which starts the 200 ms
    // afresh and moves the retake to 300 ms.
    world.server->giveKeyTo(42);
    world.registry.clock.advance(100ms);
    world.server->giveKeyTo(9001);
    world.server->giveKeyTo(43);
    world.registry.clock.advance(199ms);
    EXPECT_EQ(world.registry.sink->messages(platform::LogLevel::info), std::vector<std::string>{});
    world.registry.clock.advance(1ms);
    EXPECT_EQ(world.registry.sink->messages(platform::LogLevel::info),
              std::vector<std::string>{"took the keyboard back"});
    // A window that came up above the cover holds it off, logged once, until it goes.
    world.server->above[9001] = {77};
    // The decision for this loss falls at 500 ms and logs the window above; the one for 45 finds
    // the same window and logs nothing.
    world.server->giveKeyTo(44);
    world.registry.clock.advance(200ms);
    world.server->giveKeyTo(9001);
    world.server->giveKeyTo(45);
    world.registry.clock.advance(3s);
    world.server->above[9001] = {};
    // Decides at once, with no new loss to wait for. It is now 3500 ms, 3 s after the window was
    // logged at 500 ms, and with nothing above the keyboard is taken.
    world.panels->decide(false);
    EXPECT_EQ(
        world.registry.sink->messages(platform::LogLevel::info),
        (std::vector<std::string>{"took the keyboard back", "a window above, not taking the keyboard: 1 above, 0 known",
                                  "the window above went after 3 s", "took the keyboard back"}));
}

TEST(FrontAppClient, ReadsEachProcesssIdentityOnceAndForgetsItWhenItQuits) {
    platform::testing::TestRegistry registry;
    auto server = std::make_shared<RecordedWindowServer>();
    // Chat's windows give their class; its installed app's name is what a person knows. Tool has no installed
    // name, so its windows' stays.
    server->apps = {{300, {300, "chat-bin", false}}, {5, {5, "Tool", false}}};
    server->front = 300;
    // Launch times tell one process from a later one with the same number; the test changes them
    // to make a cached identity stale.
    std::map<BlockedApps::Pid, std::uint64_t> launches{{300, 1}, {5, 1}};
    int reads = 0;
    const auto client = FrontAppClient::live({
        .server = server,
        .launchDate = [&](BlockedApps::Pid pid) -> std::optional<std::uint64_t> { return launches[pid]; },
        .identityOf = [&](BlockedApps::Pid pid) -> std::optional<platform::SigningIdentity> {
            ++reads;
            if (pid == 300) return platform::SigningIdentity{"org.example.Chat", "Q1W2E3R4T5"};
            if (pid == 5) return platform::SigningIdentity{"org.example.Tool", std::nullopt};
            return std::nullopt;
        },
        .clock = registry.main,
        .nameOf = [](const platform::SigningIdentity& identity) -> std::optional<std::string> {
            if (identity.identifier == "org.example.Chat") return "Chat";
            return std::nullopt;
        },
    });
    const BlockedApps::Event listed = BlockedApps::Events::Listed{
        {{5, "Tool", "org.example.Tool", std::nullopt, false}, {300, "Chat", "org.example.Chat", "Q1W2E3R4T5", false}},
        300};
    // Listing reads both identities, which is where the count of 2 below comes from.
    EXPECT_EQ(client.list(), listed);
    // Kept in a variable because the watch lasts as long as this stream does.
    auto events = client.events();
    server->bringToFront(300);
    EXPECT_EQ(reads, 2) << "an app that comes to the front again is answered from the cache";
    launches[300] = 2; // the pid taken by a later process
    server->bringToFront(300);
    EXPECT_EQ(reads, 3);
    server->terminate(300);
    // The same launch time as the one last cached, so the fourth read below comes from the quit
    // and not from a changed time.
    launches[300] = 2;
    server->bringToFront(5);
    (void)client.list();
    EXPECT_EQ(reads, 3);
    server->apps[300] = {300, "Chat", false};
    (void)client.list();
    EXPECT_EQ(reads, 4) << "a quit process's identity is gone";
    // Ending the stream stops the watch.
    { auto ended = std::move(events); }
    server->bringToFront(300);
    EXPECT_EQ(reads, 4);
}

TEST(FrontAppClient, HidesAndWaitsAtMostAHundredLooks) {
    platform::testing::TestRegistry registry;
    auto server = std::make_shared<RecordedWindowServer>();
    server->apps = {{300, {300, "Chat", false}}, {301, {301, "Chat", false}}};
    server->stubborn = {301};
    const auto client =
        FrontAppClient::live({server, [](auto) { return std::optional<std::uint64_t>(); },
                              [](auto) { return std::optional<platform::SigningIdentity>(); }, registry.main});
    // A process that is not there counts as hidden, and no hide call is made for it.
    platform::testing::TaskProbe<bool> gone(registry.main, client.hide(999));
    platform::testing::TaskProbe<bool> hidden(registry.main, client.hide(300));
    platform::testing::TaskProbe<bool> stubborn(registry.main, client.hide(301));
    registry.clock.advance(10ms);
    EXPECT_EQ(gone.value(), true);
    EXPECT_EQ(hidden.value(), true);
    // With a look each 10 ms, 990 ms have passed here and the wait ends with false at 1000 ms.
    // Process 301 is asked to hide once and then just watched.
    registry.clock.advance(980ms);
    EXPECT_FALSE(stubborn.ended());
    registry.clock.advance(10ms);
    EXPECT_EQ(stubborn.value(), false);
    EXPECT_EQ(server->calls, (std::vector<std::string>{"hide 300", "hide 301"}));
}

TEST(KeeperAgentClient, RegistersFromTheApplicationsFolderAndLeavesThePowerOffMark) {
    // A mark is already stored before the first registration, so that its removal can be seen.
    platform::InMemoryPreferencesDomain preferences;
    (void)preferences.setValue(Keeper::poweringOffKey, Json(5.0));
    auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    bool inApplications = false;
    std::vector<std::function<void()>> watches;
    int registrations = 0;
    const auto client = KeeperAgentClient::live({
        .preferences = preferences,
        .isInApplications = [&] { return inApplications; },
        .registerAgent = [&]() -> std::expected<void, platform::ServiceError> {
            ++registrations;
            // The failure is logged and not passed on to the caller; the log line carries just the
            // error's text.
            return std::unexpected(platform::ServiceError{"systemd", 0, "run systemctl --user: ended with status 1"});
        },
        .unregisterAgent = [] { return std::expected<void, platform::ServiceError>{}; },
        .watchPowerOff = [&](std::function<void()> handler) { watches.push_back(std::move(handler)); },
        .now = [] { return 1'800'000'000.0; },
        .log = platform::Logger(sink, "com.example.mirelund.app", "keeper"),
    });
    // Outside the applications folder, registering clears the mark and sets up the watch but stops
    // short of the agent, and logs nothing.
    client.register_();
    EXPECT_FALSE(preferences.value(Keeper::poweringOffKey));
    EXPECT_EQ(registrations, 0);
    EXPECT_EQ(sink->messages(), std::vector<std::string>{});
    watches.front()();
    EXPECT_EQ(preferences.value(Keeper::poweringOffKey), Json(1'800'000'000.0));
    inApplications = true;
    client.register_();
    // A second registration must not add a second watch, or one power-off would run the handler
    // twice.
    EXPECT_EQ(watches.size(), 1u);
    EXPECT_FALSE(preferences.value(Keeper::poweringOffKey));
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(sink->messages(platform::LogLevel::error),
              std::vector<std::string>{"keeper: register failed: run systemctl --user: ended with status 1"});
}

} // namespace
} // namespace mirelund::app
