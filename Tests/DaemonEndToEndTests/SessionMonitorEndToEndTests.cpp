// The application's session monitor against the whole daemon as its program wires it, over a sandbox root,
// real sockets and the real doorbell, both on one virtual clock: a session started elsewhere is heard on the
// doorbell, counted down, and its end announced once.

#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/SessionDoorbellClient.h"
#include "DaemonClient/SessionMonitor.h"
#include "DaemonEndToEndTests/RunningDaemon.h"
#include "DaemonService/MirelundDaemonMain.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"
#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/ManualPowerNotices.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

namespace mirelund::daemon::testing {
namespace {
namespace monitor_end_to_end {

using namespace std::chrono_literals;
using platform::testing::ManualClock;
using platform::testing::TaskProbe;

// Wall clock and continuous clock, both moving with the virtual clock, in one boot for both sides.
class VirtualTimeSource final : public TimeSource {
public:
    // Keeps a reference, so the clock must outlive this source.
    explicit VirtualTimeSource(const ManualClock& clock) : clock_(clock) {}

    // The three readings agree with each other: wall clock minus boot time equals the continuous
    // clock. After 60 virtual seconds the wall clock is 819,115,260, boot time still 819,114,200,
    // and the difference 1,060 is what continuous() returns. Change one base and the others must
    // follow.
    [[nodiscard]] Date wallClock() const override { return Date{819'115'200 + elapsed()}; }
    [[nodiscard]] Date bootTime() const override { return Date{819'115'200 - 1'000}; }
    // Constant, so that neither side sees a reboot between two readings.
    [[nodiscard]] std::string bootID() const override { return "BOOT-A"; }
    [[nodiscard]] double continuous() const override { return 1'000 + elapsed(); }

private:
    [[nodiscard]] double elapsed() const { return std::chrono::duration<double>(clock_.now()).count(); }
    const ManualClock& clock_;
};

// Every peer passes; files are read as the live checker reads them.
class AdmitEveryPeer final : public platform::CodeChecker {
public:
    // An empty expected is success, so the daemon accepts the test process as a client whatever
    // requirement it is asked to check.
    [[nodiscard]] std::expected<void, platform::CodeCheckError>
    checkPeer(const platform::PeerCredentials&, const platform::CodeRequirement&) const override {
        return {};
    }
    [[nodiscard]] std::expected<void, platform::CodeCheckError>
    checkFile(const std::filesystem::path& path, const platform::CodeRequirement& requirement) const override {
        return live_.checkFile(path, requirement);
    }
    [[nodiscard]] std::expected<void, platform::CodeCheckError>
    checkSelf(const platform::CodeRequirement&) const override {
        return {};
    }

private:
    platform::LiveCodeChecker live_;
};

// Owns the daemon, the virtual clock and the queues both sides run on. Nothing on those queues
// runs by itself: a test has to call runReady, advance or settle. The order of the members
// matters, since time and mainQueue are built from clock, and main from mainQueue, and they are
// destroyed in reverse.
class SessionMonitorEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves daemon null; googletest then does not run the test body.
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
        // Both queue factories use the fixture's clock, so the daemon's timers and connections
        // move only when the test moves them. The hooks that would reach outside, such as running
        // tools, resolving names, sleeping, exiting and handing over, are replaced by stubs that
        // return at once.
        daemon = std::make_unique<MirelundDaemonMain>(DaemonEnvironment{
            .root = root(),
            .clock = *time,
            .makeQueue = [this](std::string label) { return clock.makeQueue(std::move(label)); },
            .makeConnectionQueue = [this](std::string label) { return clock.makeQueue(std::move(label)); },
            .makePowerNotices = [](platform::SerialQueue&) -> std::unique_ptr<platform::PowerNotices> {
                return std::make_unique<platform::testing::ManualPowerNotices>();
            },
            .codeChecker = checker,
            .executable =
                ReplacementCheck::Executable{installation.daemon(), ReplacementCheck::identity(installation.daemon()),
                                             ReplacementCheck::digest(installation.daemon())},
            .runTool =
                [](const BoundedProcess::Invocation&) {
                    return BoundedProcess::Result{BoundedProcess::Result::couldNotStart, "not here"};
                },
            .resolve = [](const std::string&) { return std::set<std::string>{}; },
            .sleep = [](double) {},
            .exitProcess = [] {},
            .handOver = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; },
            .bundle = {"1.0.0", "1"},
            .logSink = sink,
        });
        ASSERT_TRUE(daemon->run());
        // Lets the work that run() queued take place before a client connects.
        clock.runReady();
    }

    // value() throws if the folder is not accepted as a root, which ends the test with an error
    // instead of going on with a wrong path.
    [[nodiscard]] platform::SystemRoot root() const { return platform::SystemRoot::at(installation.root()).value(); }

    // Each call makes a separate client with its own settings, so the test can play two
    // applications at once: the monitor's and the one that starts the session. Both deliver on
    // main.
    [[nodiscard]] app::DaemonSessionClient sessionClient() {
        return app::DaemonSessionClient::live({
            .socketPath = platform::socketPath(DaemonIdentity::machServiceName, root()).value(),
            .checkPeer = [](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> {
                return {};
            },
            .main = main,
            .makeQueue = [this](std::string label) { return clock.makeQueue(std::move(label)); },
            .log = {sink, std::string(AppIdentity::bundleID), "xpc"},
        });
    }

    // Runs the clock's ready work until `done` holds; the sockets answer without time passing.
    void settle(const std::function<bool()>& done) {
        // The sockets are real, so an answer may need several turns to arrive although virtual
        // time stands still. After 10,000 turns it gives up without failing the test, so callers
        // must check the condition themselves afterwards.
        for (int turn = 0; !done() && turn < 10'000; ++turn) clock.runReady();
    }

    Installation installation;
    ManualClock clock;
    std::shared_ptr<VirtualTimeSource> time = std::make_shared<VirtualTimeSource>(clock);
    AdmitEveryPeer checker;
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    std::unique_ptr<MirelundDaemonMain> daemon;
    std::unique_ptr<platform::SerialQueue> mainQueue = clock.makeQueue("app.main");
    platform::TaskQueue main{*mainQueue};
    std::vector<std::string> posted;
};

// A coroutine that takes the client by value, so that the client lives in the coroutine's frame
// for as long as the request is under way; the caller passes a temporary. It asks for 120 seconds
// on one domain, with no app rules.
boost::asio::awaitable<app::DaemonResult<std::optional<SessionState>>> starting(app::DaemonSessionClient client) {
    std::vector<std::string> domains{"example.com"};
    co_return co_await client.startSession(std::move(domains), 120, std::nullopt, std::vector<AppRule>());
}

TEST_F(SessionMonitorEndToEndTest, HearsASessionStartOnTheDoorbellCountsItDownAndAnnouncesItsEndOnce) {
    auto surroundings = app::SessionMonitorSurroundings::quiet();
    surroundings.componentEnabled = [] { return true; };
    // The notice's ID is made from the session's ID, which lets the test tell whose end was
    // announced.
    surroundings.endNotice = [](const SessionState& ended, double overdue) {
        return std::optional(
            app::SessionEndNotification{"session-end." + ended.id.text(), "", std::to_string(overdue)});
    };
    // Records the notice instead of showing it; posted then counts the announcements.
    surroundings.postSessionEnd = [this](app::SessionEndNotification notice) -> boost::asio::awaitable<void> {
        posted.push_back(notice.id);
        co_return;
    };
    // The monitor's sleeps go through main and its time through the fixture's source, so the
    // countdown and its waits follow the same virtual clock as the daemon. The doorbell is looked
    // up under the daemon's root, without which the two would not hear each other.
    const auto monitor = std::make_shared<app::SessionMonitor>(app::SessionMonitor::Settings{
        .daemon = sessionClient(),
        .doorbell = app::SessionDoorbellClient::live(platform::Doorbells(root()), *mainQueue,
                                                     {sink, std::string(AppIdentity::bundleID), "session-doorbell"},
                                                     DaemonIdentity::sessionChangedNotification),
        .timeSource = time,
        .now = [this] { return time->wallClock(); },
        .sleep = [this](platform::Duration delay) { return main.sleep(delay); },
        .sleepForLook = [this](platform::Duration delay) { return main.sleep(delay); },
        .surroundings = surroundings,
    });
    // Listening begins before any session exists, so the later start cannot be missed. The second
    // that passes lets both loops reach their first wait, and the monitor must then report no
    // session.
    TaskProbe<void> listening(main, monitor->listen());
    TaskProbe<void> loop(main, monitor->run());
    clock.advance(1s);
    EXPECT_EQ(monitor->session(), std::nullopt);

    // Started by another client: the monitor learns of it only through the doorbell.
    TaskProbe<app::DaemonResult<std::optional<SessionState>>> start(main, starting(sessionClient()));
    // The reply to the starter and the ring of the doorbell may arrive in either order, so both
    // are awaited.
    settle([&] { return start.ended() && monitor->session().has_value(); });
    // Three layers are checked before the session is read: the task has a value, the request
    // succeeded, and the reply holds a session.
    ASSERT_TRUE(start.value() && *start.value() && **start.value());
    const auto started = ***start.value();
    ASSERT_TRUE(monitor->session()) << "heard on the doorbell";
    EXPECT_EQ(monitor->session()->id, started.id);

    // Of 120 seconds 60 have passed, so about 60 remain, shown as "1m".
    clock.advance(60s);
    ASSERT_TRUE(monitor->remaining());
    EXPECT_NEAR(*monitor->remaining(), 60, 1);
    EXPECT_EQ(monitor->menuBarText(), "1m");

    // Now 130 seconds have passed since the start, 10 more than the session lasts, so its end must
    // have been noticed and posted.
    clock.advance(70s);
    settle([&] { return !monitor->session().has_value() && !posted.empty(); });
    EXPECT_EQ(monitor->session(), std::nullopt);
    EXPECT_EQ(posted, std::vector<std::string>{"session-end." + started.id.text()});

    // More time passes after the end, so that a repeated announcement would have its chance to
    // show up.
    clock.advance(30s);
    EXPECT_EQ(posted.size(), 1U) << "announced once";
    // Both loops are cancelled and the queue run once more, so that the coroutines can unwind
    // while the monitor and the queue they use still exist.
    loop.cancel();
    listening.cancel();
    clock.runReady();
}

} // namespace monitor_end_to_end
} // namespace
} // namespace mirelund::daemon::testing
