/*
 * Runs a BlockedAppsModel with its live clients over a recorded window server and a clock moved by
 * hand, and checks the exact order of the calls that reach the desktop. CoverWorld wires the
 * clients around one shared server, starts the model's run and keeps the feed through which a test
 * pushes readings. A test sends a reading, moves an app to the front or confirms the cover,
 * advances the clock so that the queued work runs, and then compares the calls recorded since it
 * last took them.
 */
#include "AppFeature/BlockedApps/BlockedAppsModel.h"
#include "Platform/Testing/RecordedWindowServer.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::ScreenApp;
using platform::testing::RecordedWindowServer;

// Matches the identity that CoverWorld gives to both 300 and 812, so one rule blocks two
// processes, while the Editor stays free.
const AppRule kCoveredChat{"org.example.Chat", "Q1W2E3R4T5", "Chat"};

// With 60 of 3600 consumed the session is under way. Passing an empty list of apps gives a session
// that blocks no app, unlike leaving the argument out.
SessionState coveredSession(std::vector<AppRule> apps = {kCoveredChat}, std::vector<BreakWindow> breaks = {}) {
    SessionState session;
    session.totalDuration = 3600;
    session.consumed = 60;
    session.apps = std::move(apps);
    session.breaks = std::move(breaks);
    return session;
}

// The model with its live clients over a recorded desktop: Chat (300, in front), a second Chat (812) and an
// Editor (5), which the test reads back from the desktop's record of calls.
struct CoverWorld {
    // Declared first because the initialisers below use its clock, queue and sink, and members are
    // initialised in the order of declaration.
    platform::testing::TestRegistry registry;
    // One object stands in for both the window server and the panels, so hides, activations and
    // panel calls land in a single list and their order can be compared.
    std::shared_ptr<RecordedWindowServer> server = std::make_shared<RecordedWindowServer>();
    std::map<BlockedApps::Pid, platform::SigningIdentity> identities{
        {300, {"org.example.Chat", "Q1W2E3R4T5"}},
        {812, {"org.example.Chat", "Q1W2E3R4T5"}},
        {5, {"org.example.Editor", "Z9X8C7V6B5"}},
    };
    int keeperRegistrations = 0;
    std::map<BlockedApps::Pid, int> identityReads;
    std::vector<std::string> iconLookups;
    // Empty until the model opens its source during the constructor's runReady; read() relies on
    // it being set.
    std::optional<platform::StreamFeed<BlockReading>> readings;
    FrontAppClient frontApp = FrontAppClient::live({
        .server = server,
        .launchDate = [](BlockedApps::Pid) { return std::optional<std::uint64_t>(1); },
        .identityOf = [this](BlockedApps::Pid pid) -> std::optional<platform::SigningIdentity> {
            ++identityReads[pid];
            if (auto found = identities.find(pid); found != identities.end()) return found->second;
            return std::nullopt;
        },
        .clock = registry.main,
    });
    // Uptime comes from the test's clock, so the time the panels see passes only when a test
    // advances it.
    std::shared_ptr<CoverPanels> panels = std::make_shared<CoverPanels>(CoverPanels::Settings{
        .server = server,
        .panels = server,
        .main = *registry.queue,
        .uptime = [this] { return std::chrono::duration<double>(registry.clock.now()).count(); },
        .log = platform::Logger(registry.sink, "com.example.mirelund.app", "screen"),
    });
    ScreenWindowClient screen = ScreenWindowClient::live(panels);
    std::shared_ptr<BlockedAppsModel> model = std::make_shared<BlockedAppsModel>(BlockedAppsModel::Dependencies{
        .source = {[this] {
                       // The feed stays with the test and the stream goes to the model. The
                       // explicit move is needed because a structured binding is not moved
                       // implicitly on return.
                       auto [stream, feed] = platform::makeStream<BlockReading>(1);
                       readings = feed;
                       return std::move(stream);
                   },
                   [this](const std::string& signingID) -> std::optional<IconImage> {
                       iconLookups.push_back(signingID);
                       return std::nullopt;
                   }},
        .frontApp = frontApp,
        .screenWindow = screen,
        .exit = BlockedAppExitClient::live(frontApp, screen),
        .keeperAgent = {[this] { ++keeperRegistrations; }, [] {}},
        .date = [] { return Date{0}; },
        .locale = "de_DE",
        .calendar = *Calendar::inZone("UTC"),
        .main = registry.main,
        .log = platform::Logger(registry.sink, "com.example.mirelund.app", "blockedApps"),
    });
    // Declared last, so it is destroyed first, while the model and clients it runs on still exist.
    std::unique_ptr<platform::testing::TaskProbe<void>> run;

    CoverWorld() {
        // The desktop is filled before the run starts, so the model finds these apps and Chat in
        // front when it first looks.
        server->apps = {{300, {300, "Chat", false}}, {812, {812, "Chat", false}}, {5, {5, "Editor", false}}};
        server->front = 300;
        run = std::make_unique<platform::testing::TaskProbe<void>>(registry.main, model->run());
        registry.clock.runReady();
    }
    // Only the reading's own consumed value varies; the session inside keeps its 60. A reading
    // without a session carries no times at all.
    void read(std::optional<SessionState> session, double consumed = 60) {
        if (session) readings->yield(BlockReading{session, SessionLists::none(), 600, consumed});
        else readings->yield(BlockReading{std::nullopt, SessionLists::none(), std::nullopt, std::nullopt});
        settle();
    }
    // Long enough for a hide that takes effect to be seen (its first look is 10 ms after the ask).
    void settle() { registry.clock.advance(50ms); }
    // Empties the record as it returns it, so the next check sees only later calls.
    std::vector<std::string> takeCalls() { return std::exchange(server->calls, {}); }
};

// Chat 300 is in front and gets the cover, 812 matches the same rule and is hidden, and Editor 5
// matches nothing and is left alone.
TEST(BlockedAppsModel, ASessionWithAppsCoversTheFrontBlockedAppAndHidesTheOthers) {
    CoverWorld world;
    EXPECT_EQ(world.keeperRegistrations, 1);
    world.read(coveredSession({}));
    EXPECT_EQ(world.takeCalls(), std::vector<std::string>{}) << "no apps: no watching";
    world.read(coveredSession());
    EXPECT_EQ(world.takeCalls(),
              (std::vector<std::string>{"panel 1 made", "panel 1 out", "panel 1 front", "panel 1 key", "hide 812"}));
    EXPECT_EQ(world.panels->viewState().title, "Chat is blocked");
    EXPECT_TRUE(world.panels->isShowing());
    // The same reading again changes nothing on screen and holds the keyboard.
    world.read(coveredSession());
    EXPECT_EQ(world.takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(world.panels->lastDecision(), KeyHold::Decision::held());
}

// A reading comes at every pass of the session monitor while a session runs: the covered app, its name and its icon
// (here, that it has none) are found once for the process, not again at each reading.
TEST(BlockedAppsModel, EachRunningAppIsIdentifiedOnceHoweverManyReadingsCome) {
    CoverWorld world;
    for (double consumed = 60; consumed < 65; ++consumed) world.read(coveredSession(), consumed);
    EXPECT_TRUE(world.panels->isShowing());
    // The Editor is identified too, since its identity is what shows that no rule matches it.
    EXPECT_EQ(world.identityReads, (std::map<BlockedApps::Pid, int>{{5, 1}, {300, 1}, {812, 1}}));
    EXPECT_EQ(world.iconLookups, std::vector<std::string>{"org.example.Chat"});
}

TEST(BlockedAppsModel, OkHidesTheCoveredAppClosesTheCoverAndReturnsToThePreviousApp) {
    CoverWorld world;
    // The Editor is in front at the first reading, so it is noted as the previous app before Chat
    // comes forward; that is what makes "activate 5" possible after OK.
    world.server->front = 5;
    world.read(coveredSession());
    world.server->bringToFront(300);
    world.settle();
    world.takeCalls();
    world.panels->confirm();
    world.settle();
    EXPECT_EQ(world.takeCalls(), (std::vector<std::string>{"hide 300", "panel 1 out", "activate 5"}));
    EXPECT_FALSE(world.panels->isShowing());
    // The Editor's own activation is noted, and leaves nothing covered.
    EXPECT_EQ(world.model->state().screen, BlockedApps::Screen::down());
}

TEST(BlockedAppsModel, AnAppThatWillNotHideIsCoveredAgainWhileInFrontAndUncoveredOtherwise) {
    CoverWorld world;
    // A stubborn app's hide is recorded but takes no effect, so the wait must outlast the model's
    // attempt: 1100 ms here, not the 50 ms of settle().
    world.server->stubborn = {300};
    world.read(coveredSession());
    world.takeCalls();
    world.panels->confirm();
    world.registry.clock.advance(1100ms);
    // Chat is still in front when the hide fails, so the same panel comes back; no second one is
    // made.
    EXPECT_EQ(world.takeCalls(), (std::vector<std::string>{"hide 300", "panel 1 out", "panel 1 front", "panel 1 key"}));
    EXPECT_EQ(world.model->state().screen, BlockedApps::Screen::up(300));

    // Moved away from it while its hide fails: the cover is closed, not left over the Editor.
    world.server->bringToFront(5);
    world.registry.clock.advance(1100ms);
    EXPECT_EQ(world.takeCalls(), (std::vector<std::string>{"hide 300", "panel 1 out"}));
    EXPECT_FALSE(world.panels->isShowing());
    EXPECT_EQ(world.model->state().screen, BlockedApps::Screen::down());
}

TEST(BlockedAppsModel, ABreakUncoversAndTheSessionsEndStopsWatching) {
    CoverWorld world;
    world.read(coveredSession({kCoveredChat}, {{100, 300}}));
    world.takeCalls();
    // At 60 the break that starts at 100 has not begun; at 150 it is running, so the cover goes
    // out but the panel is kept.
    world.read(coveredSession({kCoveredChat}, {{100, 300}}), 150);
    EXPECT_EQ(world.takeCalls(), std::vector<std::string>{"panel 1 out"});
    world.read(std::nullopt);
    // The panel is already out from the break, yet ending the session sends it out again before
    // closing it.
    EXPECT_EQ(world.takeCalls(), (std::vector<std::string>{"panel 1 out", "panel 1 closed"}));
    EXPECT_EQ(world.model->state(), BlockedApps::State::initial(world.server->own));
    // Workspace events after watching stopped reach nothing.
    world.server->bringToFront(812);
    world.settle();
    EXPECT_EQ(world.takeCalls(), std::vector<std::string>{});
}

TEST(BlockedAppsModel, TheCoveredAppQuittingClosesTheCoverAndTheRunEndsWithTheCoversTornDown) {
    CoverWorld world;
    world.read(coveredSession());
    world.takeCalls();
    world.server->terminate(300);
    world.settle();
    // No hide is asked for, because the process is gone.
    EXPECT_EQ(world.takeCalls(), std::vector<std::string>{"panel 1 out"});
    // Cancelling alone does not finish the run; its teardown happens when the clock runs the ready
    // work.
    world.run->cancel();
    world.registry.clock.runReady();
    EXPECT_TRUE(world.run->ended());
    EXPECT_FALSE(world.model->isRunning());
    EXPECT_EQ(world.takeCalls(), (std::vector<std::string>{"panel 1 out", "panel 1 closed"}));
}

} // namespace
} // namespace mirelund::app
