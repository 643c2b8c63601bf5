/*
 * Joins the popover's model to clients made of lambdas that capture the world: a test steers them
 * through its fields and finds what was called in `calls`. The lambdas read the fields when
 * called, so a change counts from the next call on. Members stand in order of dependence: clock,
 * queue and logging, then answers and switches, then the monitor, and last the model, built from
 * `values()`. A test queues answers, lets work run with `run` or `advance`, and compares
 * `takeCalls()`. The world has to stay where it was built, since the lambdas hold its address.
 */
#pragma once

// The popover's model on the virtual clock, in a registry of fakes: a daemon whose health, session and schedules
// answers the test queues (and whose calls it writes down), an application whose activations the test sends, a
// real session monitor over that daemon, and the neighbouring models as plain values the test sets.

#include "AppFeature/MenuBar/MenuBarContentViewModel.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/AppEnvironment.h"
#include "DaemonClient/ScheduleCalendar.h"
#include "DaemonClient/TimeSourceKey.h"
#include "DaemonClient/UserNotificationClient.h"
#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::app::testing {

inline constexpr Date kPopoverStart{819'115'200};

// Wall and continuous clocks moving with the virtual clock.
class PopoverTime final : public TimeSource {
public:
    // Keeps a reference, so the clock has to outlive this object and whoever shares it.
    explicit PopoverTime(const platform::testing::ManualClock& clock) : clock_(clock) {}
    [[nodiscard]] Date wallClock() const override { return kPopoverStart + elapsed(); }
    // Lies 1,000 seconds before the start to agree with `continuous()`: after 5 seconds the wall
    // clock is 1,005 past the boot, and the continuous reading is 1,005 too.
    [[nodiscard]] Date bootTime() const override { return kPopoverStart - 1000; }
    [[nodiscard]] std::string bootID() const override { return "BOOT-P"; }
    [[nodiscard]] double continuous() const override { return 1000 + elapsed(); }

private:
    [[nodiscard]] double elapsed() const { return std::chrono::duration<double>(clock_.bootClock()).count(); }
    const platform::testing::ManualClock& clock_;
};

struct PopoverWorld {
    using HealthAnswer = DaemonResult<DaemonHealth>;
    using SessionAnswer = DaemonResult<std::optional<SessionState>>;

    // Declared first and so destroyed last, because the queue and the time source below are built
    // on it.
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues shared{domain, *queue, platform::Logger(sink, "tests", "preferences")};
    platform::testing::TempRoot root;
    std::shared_ptr<PopoverTime> time = std::make_shared<PopoverTime>(clock);
    std::shared_ptr<BlocklistStore> lists = std::make_shared<BlocklistStore>(root / "lists", sink);
    std::shared_ptr<ScheduleStore> scheduleStore = std::make_shared<ScheduleStore>();

    // What the daemon answers next; once empty: health of this build, no session, no schedules.
    std::deque<HealthAnswer> healths;
    // An answer is used up by the read that gets it. The monitor's client and the one in
    // `values()` draw on the same queue.
    std::deque<SessionAnswer> sessions;
    std::deque<DaemonResult<ScheduleSet>> scheduleSets;
    // How long a schedules read takes, in seconds.
    double schedulesTake = 0;
    // The daemon's and the neighbours' calls, in order.
    std::vector<std::string> calls;

    // The defaults describe an app that is set up and undisturbed, so a test changes only what its
    // case is about.
    bool onboardingReady = true;
    FilterStep filterStep = FilterStep::of(FilterStep::Case::on);
    FilterConfiguration configuration = FilterConfiguration::on;
    bool offerDeclined = false;
    PrivateRelayStatus relay{PrivateRelayStatus::Kind::standingDown};
    std::optional<PopoverUpdates::Waiting> update;
    bool loginItemOn = false;
    NotificationPermission permission = NotificationPermission::allowed;
    std::optional<platform::StreamFeed<ApplicationClient::Event>> activations;
    std::optional<platform::StreamFeed<ApplicationClient::Event>> resignations;

    // Copies `time`, so it has to come after it. Both sleeps go through the main queue, which runs
    // on the virtual clock, so no real time is spent waiting.
    std::shared_ptr<SessionMonitor> monitor = std::make_shared<SessionMonitor>(SessionMonitor::Settings{
        .daemon = daemon(),
        .doorbell = SessionDoorbellClient::test(),
        .timeSource = time,
        .now = [this] { return time->wallClock(); },
        .sleep = [this](platform::Duration delay) { return main.sleep(delay); },
        .sleepForLook = [this](platform::Duration delay) { return main.sleep(delay); },
        .surroundings = SessionMonitorSurroundings::quiet(),
    });

    // Build 7 is also the app build given in `values()`; pass another one to get a mismatch.
    [[nodiscard]] static DaemonHealth healthy(std::string build = "7") {
        DaemonHealth health;
        health.build = std::move(build);
        health.canManageBlock = true;
        return health;
    }

    [[nodiscard]] DaemonSessionClient daemon() {
        auto client = DaemonSessionClient::test([](std::string_view) {});
        client.healthCheck = [this]() -> boost::asio::awaitable<HealthAnswer> {
            calls.emplace_back("health");
            if (healths.empty()) co_return healthy();
            auto answer = healths.front();
            healths.pop_front();
            co_return answer;
        };
        client.currentSession = [this]() -> boost::asio::awaitable<SessionAnswer> {
            calls.emplace_back("session");
            if (sessions.empty()) co_return std::optional<SessionState>();
            auto answer = sessions.front();
            sessions.pop_front();
            co_return answer;
        };
        client.disconnect = [this]() -> boost::asio::awaitable<void> {
            calls.emplace_back("disconnect");
            co_return;
        };
        return client;
    }

    [[nodiscard]] DaemonScheduleClient schedules() {
        auto client = DaemonScheduleClient::test([](std::string_view) {});
        client.schedules = [this]() -> boost::asio::awaitable<DaemonResult<ScheduleSet>> {
            // The call is noted at once but the answer is picked only after the wait, so a test
            // can see the read under way and still queue its answer before it ends.
            calls.emplace_back("schedules");
            if (schedulesTake > 0)
                co_await main.sleep(
                    std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(schedulesTake)));
            if (scheduleSets.empty()) co_return ScheduleSet{};
            auto answer = scheduleSets.front();
            scheduleSets.pop_front();
            co_return answer;
        };
        return client;
    }

    [[nodiscard]] ApplicationClient application() {
        auto client = ApplicationClient::preview();
        client.activations = [this] {
            auto ends = platform::makeStream<ApplicationClient::Event>(64);
            // Keeps a copy of the feed and moves the stream out to the caller. A second request
            // replaces the feed, so the test's events then go to the newest stream only.
            activations.emplace(ends.feed);
            return std::move(ends.stream);
        };
        client.resignations = [this] {
            auto ends = platform::makeStream<ApplicationClient::Event>(64);
            resignations.emplace(ends.feed);
            return std::move(ends.stream);
        };
        client.terminate = [this] { calls.emplace_back("terminate"); };
        client.activate = [this] { calls.emplace_back("activate"); };
        client.bringForward = [this](std::string window) { calls.push_back("bring forward " + window); };
        return client;
    }

    [[nodiscard]] PopoverNeighbours neighbours() {
        // Makes an operation that ends at once, for reads and loops whose course does not matter
        // here.
        auto done = [] { return LoopOperation([]() -> boost::asio::awaitable<void> { co_return; }); };
        auto neighbours = PopoverNeighbours::quiet();
        neighbours.filter = {
            .step = [this] { return filterStep; },
            .configuration = [this] { return configuration; },
            .offerDeclined = [this] { return offerDeclined; },
            .readConfiguration = done(),
            .readExtension = done(),
            .askForUpdateIfNeeded = done(),
            .perform = [this](FilterStep::Action action) { calls.push_back("filter " + std::string(action.title())); },
            .declineOffer = [this] { calls.emplace_back("decline offer"); },
            .awaitRequest = done(),
            .configurationError = [] { return std::optional<std::string>(); },
        };
        neighbours.onboarding.isReady = [this] { return onboardingReady; };
        // Follows from the same flag as `isReady`, so the two cannot disagree: false gives the
        // install step.
        neighbours.onboarding.step = [this] {
            return onboardingReady ? OnboardingStep::of(OnboardingStep::Kind::ready) : OnboardingStep::install();
        };
        neighbours.onboarding.install = [this] { calls.emplace_back("install"); };
        neighbours.updates.waiting = [this] { return update; };
        neighbours.updates.checkForUpdates = [this] { calls.emplace_back("check for updates"); };
        // Asks the real monitor, so it turns true once a session is held, with no switch to set.
        neighbours.updates.waitsForSession = [this] { return monitor->session().has_value(); };
        neighbours.loginItem.isOn = [this] { return loginItemOn; };
        neighbours.loginItem.readStatus = [this] { calls.emplace_back("login item status"); };
        return neighbours;
    }

    // Called by the model's initialiser while the world is still being built, so it may use only
    // members declared above the model.
    [[nodiscard]] platform::DependencyValues values() {
        auto notices = UserNotificationClient::test([](std::string_view) {});
        notices.permission = [this]() -> boost::asio::awaitable<NotificationPermission> { co_return permission; };
        AppEnvironment environment;
        environment.logSink = sink;
        // The `app::` prefix is needed where a member has the same name as the key, as with
        // `application` and `scheduleStore`, and would hide it. The calendar is fixed to UTC, so
        // shown times do not depend on the machine's zone.
        return platform::DependencyValues({platform::DependencyContext::test, *queue, main,
                                           platform::reportingTo(platform::Logger(sink, "tests", "issues"))})
            .with(appEnvironment, environment)
            .with(daemonSession, daemon())
            .with(app::daemonSchedules, schedules())
            .with(app::application, application())
            .with(privateRelay, PrivateRelayClient{[this] { return relay; }})
            .with(scheduleCalendar, ScheduleCalendar::fixed(*Calendar::inZone("UTC")))
            .with(timeSource, std::shared_ptr<const TimeSource>(time))
            .with(appBuild, std::string("7"))
            .with(blocklists, lists)
            .with(appIdentity, AppIdentityClient::preview())
            .with(sessionMonitor, monitor)
            .with(app::scheduleStore, scheduleStore)
            .with(popoverNeighbours, neighbours())
            .with(userNotifications, notices);
    }

    std::shared_ptr<MenuBarContentViewModel> model =
        std::make_shared<MenuBarContentViewModel>(values(), MenuBarContentViewModel::Surroundings{shared, "en_GB"});

    // Runs `task` on the main queue until it ends.
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        platform::testing::TaskProbe<T> probe(main, std::move(task));
        clock.runReady();
        // Only ready work has been run and the clock has not been advanced, so a task that still
        // waits for a later time is reported here instead of hanging the test.
        if (!probe.ended()) throw std::logic_error("the task did not end");
        if constexpr (!std::is_void_v<T>) return *probe.value();
    }
    void advance(double seconds) {
        // The cast cuts off what is finer than `Duration` can hold.
        clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
    }
    // Hands over the list and leaves an empty one, so a comparison covers only the calls since the
    // last take.
    [[nodiscard]] std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }
};

} // namespace mirelund::app::testing
