#include "AppFeature/Intents/IntentSessionClient.h"
#include "AppFeature/Window/AppOpenRequests.h"
#include "AppFeature/Widget/WidgetClient.h"
#include "AppFeature/Widget/WidgetStarter.h"
#include "DaemonClient/TimeSourceKey.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Testing/TestRegistry.h"
#include "WidgetFeature/WidgetLink.h"
#include "WidgetFeature/WidgetPressClient.h"
#include "WidgetFeature/WidgetPressFlow.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

const Date kPressedAt{700'000'000};
const Uuid kStarterArm = *Uuid::parse("0F0F0F0F-0000-4000-8000-000000000001");
const std::string kStarterToken = "00112233445566778899aabbccddeeff";

// Every reading derives from `now` or is fixed: with the boot time at zero, the wall clock and the
// continuous clock give the same number, so an age computed from either agrees.
class StarterClock final : public TimeSource {
public:
    Date now = kPressedAt;
    [[nodiscard]] Date wallClock() const override { return now; }
    [[nodiscard]] Date bootTime() const override { return Date{0}; }
    [[nodiscard]] std::string bootID() const override { return "boot"; }
    [[nodiscard]] double continuous() const override { return now.sinceReferenceDate; }
};

// The hour is never reached, because the tests only run what is ready and do not advance the
// clock. A caller therefore stays suspended here until its task is cancelled.
boost::asio::awaitable<DaemonResult<DaemonHealth>> hangingHealth(const platform::TaskQueue& main) {
    co_await main.sleep(std::chrono::hours(1));
    co_return std::unexpected(DaemonRequestError(DaemonConnectionError{DaemonConnectionError::Kind::notConnected}));
}

// The press record in a temp app group, the intent client's start and the snapshot writes recorded.
struct StarterWorld {
    platform::testing::TestRegistry registry;
    platform::testing::TempRoot root;
    std::shared_ptr<StarterClock> clock = std::make_shared<StarterClock>();
    WidgetStore store{root.path()};
    // Counts installation checks, which stand for attempts to start: a press that is turned down
    // beforehand leaves it at zero.
    int startsCalled = 0;
    // Only its presence matters; the installation check looks at whether it is set and ignores its
    // content.
    std::optional<IntentRefused> refusal;
    SessionRead readAfter{SessionRead::Kind::none, std::nullopt};
    int sessionReads = 0;
    bool daemonHangs = false;
    int snapshotsWritten = 0;
    // Built from `registry`, so it has to be declared after it. The constructor then replaces
    // clients in it one by one.
    platform::DependencyValues values = registry.values(platform::DependencyContext::test);

    // The closures below capture `this`, so a world must stay where it was constructed for as long
    // as its clients are used.
    StarterWorld() {
        auto intents = IntentSessionClient::unimplemented(values);
        // The widget start's outcome is the test's: an installation check that refuses, or passes straight on.
        intents.installationStatus = [this] {
            ++startsCalled;
            return refusal ? DaemonInstallationStatus{DaemonInstallationStatus::Kind::notRegistered}
                           : DaemonInstallationStatus{DaemonInstallationStatus::Kind::enabled};
        };
        // The body runs when the result is awaited, so the counter tells of reads that were
        // carried out, not merely requested.
        intents.readSession = [this]() -> boost::asio::awaitable<SessionRead> {
            ++sessionReads;
            co_return readAfter;
        };
        // Or a daemon that never answers, so that the start can be cut short while it waits.
        intents.healthCheck = [this, unanswered = intents.healthCheck] {
            return daemonHangs ? hangingHealth(registry.main) : unanswered();
        };
        auto widgets = WidgetClient::unimplemented(values.issueReporter());
        widgets.schedules = []() -> boost::asio::awaitable<std::optional<std::vector<Schedule>>> {
            co_return std::vector<Schedule>{};
        };
        // Counts the snapshot and reports success without touching `store`, which leaves the press
        // record as the thing to inspect on disk.
        widgets.write = [this](const WidgetSnapshot&) -> std::expected<void, WidgetStoreError> {
            ++snapshotsWritten;
            return {};
        };
        auto press = widget::WidgetPressClient::unimplemented(values.issueReporter(),
                                                              platform::Logger(registry.sink, "w", "press"));
        press.store = [this]() -> std::optional<WidgetStore> { return store; };
        values = values.with(intentSession, intents).with(widgetClient, widgets).with(timeSource, clock);
        // The press client's start needs dependency values that contain the press client itself.
        // The closure therefore holds a shared object that is filled with the finished values at
        // the end; without that last assignment a start would run with the values from before the
        // press client was added.
        auto shared = std::make_shared<platform::DependencyValues>(values);
        press.start = [shared](Uuid arm) { return WidgetStarter::start(*shared, arm); };
        values = values.with(widget::widgetPress, press);
        *shared = values;
    }

    // Back-dates the arm and gives it and its wake the same end, 15 seconds after arming. With 3
    // the arm dates from 699,999,997 and ends at 700,000,012, so at `kPressedAt` it is 3 seconds
    // old with 12 left. A failed `ASSERT` leaves this helper only, not the calling test.
    void armAndWake(double armedBefore) {
        WidgetPress press{
            .armed = WidgetPress::Armed{
                kStarterArm, {{}, 3'600, std::nullopt, "d"}, kPressedAt - armedBefore, kPressedAt - armedBefore + 15}};
        press.wake = WidgetPress::Wake{kStarterToken, kStarterArm, kPressedAt - armedBefore + 15};
        ASSERT_TRUE(store.write(press));
    }
    // The task has to finish without the clock moving; one that waits for time to pass fails the
    // assertion.
    void run(boost::asio::awaitable<void> task) {
        platform::testing::TaskProbe<void> probe(registry.main, std::move(task));
        registry.clock.runReady();
        ASSERT_TRUE(probe.ended());
    }
    // The arm is the right one in every link, so the token alone decides whether the link is
    // accepted.
    void openLink(const std::string& token) {
        run(WidgetStarter::open(values, *widget::WidgetLink::start(token, kStarterArm).url()));
    }
};

TEST(WidgetStarter, AStartLinkNeedsTheWakesOwnTokenAndStartsAtMostOnce) {
    StarterWorld world;
    world.armAndWake(3);
    const auto before = world.store.press();
    // As long as the real token and also hexadecimal, so it is turned down for its value and not
    // its form.
    world.openLink("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(world.store.press(), before);
    EXPECT_EQ(world.startsCalled, 0);

    world.openLink(kStarterToken);
    // The first opening used up both the wake and the arm, so the repeat finds nothing to start
    // and the counters stay at one.
    world.openLink(kStarterToken);
    EXPECT_EQ(world.startsCalled, 1);
    const auto after = world.store.press();
    EXPECT_FALSE(after.wake);
    EXPECT_FALSE(after.armed);
    EXPECT_EQ(world.snapshotsWritten, 1);
}

TEST(WidgetStarter, NothingIsTakenTooEarlyOrTooLate) {
    // Both edges of the window: at 0.5 seconds the arm is too fresh. At 15 its end equals the
    // current time, which already counts as over, and at 20 it ended 5 seconds ago.
    for (const double armedBefore : {0.5, 15.0, 20.0}) {
        SCOPED_TRACE(armedBefore);
        StarterWorld world;
        world.armAndWake(armedBefore);
        const auto before = world.store.press();
        EXPECT_EQ(world.registry.onMain(WidgetStarter::start(world.values, kStarterArm)), std::nullopt);
        EXPECT_EQ(world.store.press(), before);
        EXPECT_EQ(world.startsCalled, 0);
        EXPECT_EQ(world.snapshotsWritten, 0);
    }
}

TEST(WidgetStarter, ARefusedStartLeavesItsSentenceAsTheNoticeThenWritesTheSnapshot) {
    StarterWorld world;
    world.refusal = IntentRefused{};
    world.armAndWake(3);
    // The refusal does not come back as the result; it is left in the record for the widget to
    // show.
    EXPECT_EQ(world.registry.onMain(WidgetStarter::start(world.values, kStarterArm)), std::nullopt);
    const auto press = world.store.press();
    EXPECT_FALSE(press.armed);
    ASSERT_TRUE(press.notice);
    EXPECT_EQ(press.notice->text, "Mirelund's background component isn't installed, so no session can start. Open "
                                  "Mirelund from the menu bar to install it.");
    // Counted from the moment of the refusal, not from the arm: the notice lasts until
    // 700,000,015, whereas the arm would have ended at 700,000,012.
    EXPECT_EQ(press.notice->until, kPressedAt + 15);
    EXPECT_TRUE(press.wake); // the start intent's road leaves the wake for the link, which no longer finds an arm
    EXPECT_EQ(world.snapshotsWritten, 1);
}

// A start cut short while the daemon had not answered may still have started the session: it is read again, and
// only when none runs does the widget say that the start is unconfirmed.
TEST(WidgetStarter, ACancelledStartReadsTheSessionAgainBeforeItsNotice) {
    for (const auto kind : {SessionRead::Kind::running, SessionRead::Kind::none}) {
        const bool running = kind == SessionRead::Kind::running;
        SCOPED_TRACE(running ? "running" : "none");
        StarterWorld world;
        world.readAfter = SessionRead{kind, std::nullopt};
        world.daemonHangs = true;
        world.armAndWake(3);
        // The probe is held here instead of using `onMain`, since the start has to be caught while
        // it is still waiting for the daemon.
        platform::testing::TaskProbe<std::optional<std::string>> start(world.registry.main,
                                                                       WidgetStarter::start(world.values, kStarterArm));
        world.registry.clock.runReady();
        ASSERT_EQ(world.startsCalled, 1);
        ASSERT_FALSE(start.ended());
        start.cancel();
        // Cancelling only requests the end; the queue must run again for the start to read the
        // session and settle the record.
        world.registry.clock.runReady();
        ASSERT_TRUE(start.ended());
        EXPECT_EQ(world.sessionReads, 1);
        const auto press = world.store.press();
        EXPECT_FALSE(press.armed);
        if (running) {
            EXPECT_FALSE(press.notice);
        } else {
            ASSERT_TRUE(press.notice);
            EXPECT_EQ(press.notice->text, WidgetStarter::unconfirmedSentence);
        }
        EXPECT_EQ(world.snapshotsWritten, 1);
    }
}

// A press record the disk cannot give (here a dotfiles link whose end is gone for a moment) is no empty record:
// neither a first press nor a start writes over it, and the link stays.
TEST(WidgetStarter, APressRecordThatCannotBeReadIsNeverWrittenOver) {
    StarterWorld world;
    ASSERT_TRUE(world.store.write(WidgetSnapshot{.setup = WidgetSetup{{}, 3'600, std::nullopt, "d"}}));
    const auto pressPath = world.root / std::string(WidgetStore::pressFile);
    // The folder `dotfiles` is never created, so the link exists but leads nowhere and reading
    // through it fails.
    std::filesystem::create_symlink(world.root / "dotfiles" / "widget-press.json", pressPath);

    widget::arm(world.values[widget::widgetPress]);
    EXPECT_EQ(world.registry.onMain(WidgetStarter::start(world.values, kStarterArm)), std::nullopt);
    // `is_symlink` looks at the link itself, so it would turn false if a write had put a plain
    // file in its place. The next check shows that nobody created the target's folder either.
    EXPECT_TRUE(std::filesystem::is_symlink(pressPath));
    EXPECT_FALSE(std::filesystem::exists(world.root / "dotfiles"));
    EXPECT_FALSE(world.store.readPress());
    const auto errors = world.registry.sink->messages(platform::LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("a widget record could not be read, so nothing is written over it: "))
        << errors[0];
}

TEST(WidgetStarter, TheNowLinkAndTheOpenControlOnlyAskForTheWindow) {
    StarterWorld world;
    world.run(WidgetStarter::open(world.values, "mirelund://now"));
    EXPECT_TRUE(world.values[appOpenRequests]->wasAsked());
    world.run(WidgetStarter::open(world.values, "https://example.com"));
    // Nothing was armed in this world, so the record must still equal the empty one after both
    // addresses.
    EXPECT_EQ(world.store.press(), WidgetPress::empty);
    EXPECT_EQ(world.snapshotsWritten, 0);
}

} // namespace
} // namespace mirelund::app
