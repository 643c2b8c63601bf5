/*
 * Renders the whole popover without a window and checks its text dump, the order of its parts and
 * what its buttons cause. A test prepares the world, builds a `PopoverScene`, which starts the
 * view and runs ready work, and then reads the dump or presses through a driver. The effects show
 * up in the model, the shared preferences or the world's call list. The scene has to be gone
 * before the world, because it uses the world's queue and clock to the end.
 */
#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "AppFeatureTests/MenuBar/PopoverWorld.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Ui/Testing/ViewQuery.h"
#include "Platform/Ui/ViewHost.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace popover_view_tests {

using platform::ui::testing::ViewDriver;
using testing::PopoverWorld;

// The popover hosted headless on the world's main queue.
struct PopoverScene {
    PopoverWorld& world;
    std::unique_ptr<platform::ui::ViewHost> host;

    explicit PopoverScene(PopoverWorld& w) : world(w) {
        platform::ui::EnvironmentValues environment;
        // Goes into the same list as the application's calls, so a test can check the order across
        // both. Capturing `this` holds because the scene, with its unique pointer and its own
        // destructor, can be neither copied nor moved.
        environment.openWindow = [this](const std::string& id) { world.calls.push_back("open " + id); };
        host = std::make_unique<platform::ui::ViewHost>(
            *world.queue, world.main, platform::ui::ViewHost::Clock{[this] { return world.clock.now(); }},
            platform::Logger(world.sink, "tests", "ui"), environment,
            platform::ui::view(MenuBarContentView{world.model}));
        host->start();
        // Runs the work begun by the start, so the first dump shows settled content.
        world.clock.runReady();
    }
    // Ends the activation stream so that a loop waiting on it can return, then runs the queue
    // while the host still exists, as members are destroyed only after this body. There is no feed
    // if activations were never asked for.
    ~PopoverScene() {
        if (world.activations) world.activations->finish();
        world.clock.runReady();
    }
    ViewDriver driver() {
        return ViewDriver(*host, [this] { world.clock.runReady(); });
    }
    [[nodiscard]] std::string dump() { return driver().dump(); }
};

// Whether `dump` shows each of `lines` in this order.
[[nodiscard]] ::testing::AssertionResult showsInOrder(const std::string& dump, const std::vector<std::string>& lines) {
    std::size_t from = 0;
    for (const auto& line : lines) {
        const auto at = dump.find(line, from);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "missing, or out of order: " << line << "\n" << dump;
        // Moves past the match, so a line listed twice has to occur twice.
        from = at + line.size();
    }
    return ::testing::AssertionSuccess();
}

// Leaves 3,600 - 600 = 3,000 seconds, the 50m of the stranded notice, and its two domains are the
// 2 sites named there.
[[nodiscard]] SessionState heldSession(std::vector<AppRule> apps = {}) {
    SessionState session;
    session.id = Uuid::random();
    session.domains = {"social.example", "news.example"};
    session.apps = std::move(apps);
    session.totalDuration = 3600;
    session.consumed = 600;
    session.lastTick.bootID = "BOOT-P";
    session.lastTick.continuous = 1000;
    return session;
}

class PopoverViews : public ::testing::Test {
protected:
    PopoverWorld world;

    void SetUp() override { world.lists->setLists({testing::makeList("Social", {"social.example"}, {}, 1)}); }
    void hold(SessionState session) {
        // A daemon read uses up one answer, and an empty queue answers that there is no session;
        // the second copy keeps the session in place for one more read. The assignment drops
        // whatever was queued before.
        world.sessions = {std::optional(session), std::optional(session)};
        (void)world.run(world.model->refreshSession());
    }
};

// `count` lines of `dump` from the one that holds `marker`, without the first line's indentation.
[[nodiscard]] std::string section(const std::string& dump, const std::string& marker, int count) {
    const auto at = dump.find(marker);
    // Returned as text, so the failing comparison prints the whole dump.
    if (at == std::string::npos) return "no " + marker + " in\n" + dump;
    auto begin = dump.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    // The marker line's indentation is taken off the other lines too: if it is 8, a child at 10
    // keeps 2. Nesting stays visible, while the element's own depth in the popover does not
    // matter.
    const auto indent = dump.find_first_not_of(' ', begin) - begin;
    std::string out;
    // Counts lines, not children, so a large `count` runs on into the siblings that follow; the
    // end of the dump stops it early.
    for (int line = 0; line < count && begin < dump.size(); ++line) {
        auto end = dump.find('\n', begin);
        if (end == std::string::npos) end = dump.size();
        const auto text = dump.substr(begin, end - begin);
        // A line shorter than the indentation is kept whole, since `substr` throws when it starts
        // past the end.
        out += (text.size() >= indent ? text.substr(indent) : text) + "\n";
        begin = end + 1;
    }
    return out;
}

TEST_F(PopoverViews, NothingSetUpShowsTheOnboardingCardAndNoForm) {
    // Set before the scene is built, because this is a plain field that notifies nobody when it
    // changes.
    world.onboardingReady = false;
    PopoverScene scene(world);
    const auto dump = scene.dump();
    EXPECT_TRUE(showsInOrder(dump, {"\"Mirelund\"", "identifier=\"onboarding-card\"",
                                    "\"Install Background Component\"", "\"Not set up yet\"", "\"Quit\""}));
    EXPECT_EQ(dump.find("Start session"), std::string::npos);
}

TEST_F(PopoverViews, TheSetUpPageStartsASessionThroughTheModel) {
    PopoverScene scene(world);
    EXPECT_TRUE(
        showsInOrder(scene.dump(), {"\"What to block\"", "\"Start session\"", "\"Background component running\""}));
    auto driver = scene.driver();
    ASSERT_TRUE(driver.press(platform::ui::testing::byText("Start session")));
    EXPECT_TRUE(world.model->setup().isConfirming());
}

TEST_F(PopoverViews, ARunningSessionShowsItsCardAndTheComponentBelow) {
    hold(heldSession());
    PopoverScene scene(world);
    const auto dump = scene.dump();
    EXPECT_TRUE(showsInOrder(dump, {"\"Mirelund\"", "id=\"running\"", "\"Background component running\"", "\"Quit\""}));
    EXPECT_EQ(dump.find("Start session"), std::string::npos);
}

TEST_F(PopoverViews, AStrandedSessionShowsItsNoticeUnderTheOnboardingCard) {
    hold(heldSession());
    // The monitor already holds the session while onboarding is not ready; the two together bring
    // up the stranded notice.
    world.onboardingReady = false;
    PopoverScene scene(world);
    EXPECT_TRUE(
        showsInOrder(scene.dump(), {"identifier=\"onboarding-card\"", "divider", "identifier=\"stranded-notice\"",
                                    "\"A block is still in place\"", "2 sites stayed blocked.",
                                    "\"About 50m was left when Mirelund last checked.\"", "\"Not set up yet\""}));
}

TEST_F(PopoverViews, AWaitingUpdateStandsAboveTheFooter) {
    world.update = PopoverUpdates::Waiting{"Mirelund 2.1 is available", true};
    PopoverScene scene(world);
    EXPECT_TRUE(showsInOrder(scene.dump(), {"\"Start session\"", "\"Mirelund 2.1 is available\"", "\"Update\u2026\"",
                                            "\"Background component running\""}));
}

TEST_F(PopoverViews, TheNotificationAskFollowsTheSetUpForm) {
    platform::Shared(world.shared, notificationAskPreference).set(std::string("afterStart"));
    world.permission = NotificationPermission::notAsked;
    PopoverScene scene(world);
    auto driver = scene.driver();
    EXPECT_TRUE(
        showsInOrder(scene.dump(), {"\"Start session\"", "\"Know when a block ends\"", "\"Allow notifications\""}));
    ASSERT_TRUE(driver.press(platform::ui::testing::byText("Not now")));
    EXPECT_EQ(scene.dump().find("Know when a block ends"), std::string::npos);
}

TEST_F(PopoverViews, TheHeaderOpensTheAppWindowOnListsAndTheFooterQuits) {
    PopoverScene scene(world);
    auto driver = scene.driver();
    // Drops the calls made while the popover opened, so the exact comparison below sees only those
    // of the press.
    world.takeCalls();
    ASSERT_TRUE(driver.press(platform::ui::testing::byLabel("Settings\u2026")));
    EXPECT_EQ(world.takeCalls(), (std::vector<std::string>{"activate", "open settings", "bring forward settings"}));
    EXPECT_EQ(platform::Shared(world.shared, appSection).get(), AppSection::lists);
    ASSERT_TRUE(driver.press(platform::ui::testing::byText("Quit")));
    EXPECT_EQ(world.takeCalls(), (std::vector<std::string>{"terminate"}));
}

TEST_F(PopoverViews, AnUnansweringComponentHasItsNoticeAboveAndItsStatusBelow) {
    // Queues a single failed health answer; a later check would get the healthy default again.
    world.healths = {std::unexpected(DaemonConnectionError{DaemonConnectionError::Kind::notConnected})};
    PopoverScene scene(world);
    const auto dump = scene.dump();
    EXPECT_EQ(
        section(dump, "identifier=\"health-notice\"", 3),
        "vstack alignment=leading spacing=12 identifier=\"health-notice\"\n"
        "  label \"Installed, but not responding.\" symbol=\"exclamationmark.triangle.fill\" maxWidth=inf fixedSize\n"
        "  text \"Not connected to the background component.\" maxWidth=inf fixedSize font=caption\n");
    // Six lines reach past the status row to the spacer and the Quit button beside it.
    EXPECT_EQ(section(dump, "identifier=\"component-status\"", 6),
              "hstack spacing=6 identifier=\"component-status\"\n"
              "  symbol \"circle.fill\" font=body size=6 weight=regular hidden\n"
              "  text \"Not responding\" font=caption\n"
              "spacer\n"
              "button controlSize=small\n"
              "  text \"Quit\"\n");
}

} // namespace popover_view_tests
} // namespace
} // namespace mirelund::app
