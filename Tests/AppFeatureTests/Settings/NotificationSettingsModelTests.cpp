// The notification switches and permission: which switch plans the weekly warnings again and when the pending
// ones are left alone, the permission button, and the permission followed from its stream.

#include "AppFeature/Settings/NotificationSettingsModel.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeatureTests/Schedules/ScheduleWorld.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using platform::testing::TaskProbe;
using platform::testing::TestRegistry;
using NoticeAction = NotificationSettingsSection::ViewAction;
using Registration = DaemonInstallationStatus::Kind;

// A notification centre that records every call, over a daemon whose schedules read may fail or take a while.
struct NoticeWorld {
    // Comes first because the shared values and the model below are built on its queue and sink,
    // and are destroyed before it.
    TestRegistry registry;
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues sharedValues{domain, *registry.queue,
                                        platform::Logger(registry.sink, "tests", "preferences")};
    Registration registration = Registration::enabled;
    // An empty list is a daemon that answers with no schedules; no value at all makes the read
    // fail.
    std::optional<std::vector<Schedule>> schedules = std::vector<Schedule>{};
    double schedulesTake = 0;
    NotificationPermission systemPermission = NotificationPermission::notAsked;
    std::vector<std::string> calls;
    // One entry for each replacePending call, holding the planned ids. An empty entry is a call
    // that clears the pending notifications, while an empty outer list means that there was no
    // call.
    std::vector<std::vector<std::string>> replaced;
    // Empty until the model asks for permission updates, so a test has to start
    // observePermission() and run the queue before it yields anything.
    std::optional<platform::StreamFeed<NotificationPermission>> permissionFeed;
    std::shared_ptr<NotificationSettingsModel> model = std::make_shared<NotificationSettingsModel>(dependencies());

    boost::asio::awaitable<DaemonResult<ScheduleSet>> readSchedules() {
        calls.push_back("schedules");
        // The cast drops fractions, so 0.5 would wait zero seconds; use whole seconds. The failure
        // and the schedules are looked at after the wait, so the answer is what the world holds
        // when the read wakes.
        if (schedulesTake > 0) co_await registry.main.sleep(std::chrono::seconds(static_cast<int>(schedulesTake)));
        if (!schedules) co_return std::unexpected(DaemonRequestError(DaemonConnectionError{}));
        ScheduleSet set;
        set.schedules = *schedules;
        co_return set;
    }

    NotificationSettingsModel::Dependencies dependencies() {
        UserNotificationClient notifications = UserNotificationClient::preview();
        notifications.permission = [this]() -> boost::asio::awaitable<NotificationPermission> {
            calls.push_back("permission");
            co_return systemPermission;
        };
        // The answer is false whatever the permission; what the model ends up showing comes from
        // `systemPermission` through the read above.
        notifications.requestAuthorization = [this]() -> boost::asio::awaitable<bool> {
            calls.push_back("request");
            co_return false;
        };
        // Kept apart from `calls`, so a test can expect that nothing was asked while the pending
        // notifications were still replaced.
        notifications.replacePending = [this](std::vector<PlannedNotification> plan) -> boost::asio::awaitable<void> {
            std::vector<std::string> ids;
            for (const auto& planned : plan) ids.push_back(planned.id);
            replaced.push_back(std::move(ids));
            co_return;
        };
        notifications.permissionUpdates = [this] {
            auto [stream, feed] = platform::makeStream<NotificationPermission>(8);
            permissionFeed.emplace(std::move(feed));
            return std::move(stream);
        };
        notifications.openSystemSettings = [this] { calls.push_back("open settings"); };
        return {
            .notifications = notifications,
            .schedules = {.schedules = [this] { return readSchedules(); }},
            .registrar = {.currentStatus =
                              [this] {
                                  return DaemonInstallationStatus{registration, {}};
                              }},
            .sharedValues = sharedValues,
            .opensSystemSettings = true,
        };
    }

    void run(boost::asio::awaitable<void> task) {
        TaskProbe<void> probe(registry.main, std::move(task));
        // A full minute lets a delayed read finish within the run. It also moves on any other task
        // waiting on this clock, which the test with two overlapping switches relies on.
        registry.clock.advance(std::chrono::seconds(60));
        // A failed assertion in a helper returns from the helper alone; the test that called it
        // goes on.
        ASSERT_TRUE(probe.ended() && !probe.failure());
    }
    void perform(NoticeAction action) { run(model->perform(action)); }
};

TEST(NotificationSettingsModelSwitches, AFreshInstallationHasEverySwitchOnAndNoPermissionYet) {
    NoticeWorld world;
    // No task has run yet, so the permission has no value, while the four switches already show
    // their defaults.
    EXPECT_EQ(world.model->viewState(), (NotificationSettingsSection::ViewState{std::nullopt, true, true, true, true}));
}

TEST(NotificationSettingsModelSwitches, TurningWarningsOffRemovesThemAllWithoutAskingTheDaemon) {
    NoticeWorld world;
    world.registration = Registration::notRegistered;
    world.perform({NoticeAction::Case::setBeforeSchedules, false});
    // This is one call with an empty plan, which is not the same as no call.
    EXPECT_EQ(world.replaced, std::vector<std::vector<std::string>>{{}});
    EXPECT_TRUE(world.calls.empty());
    EXPECT_FALSE(world.model->viewState().beforeSchedules);
}

TEST(NotificationSettingsModelSwitches, TurningWarningsOnLeavesThePendingOnesWhenTheDaemonCannotSay) {
    struct Case {
        const char* name;
        Registration registration;
        bool daemonAnswers;
    };
    // In the first four rows the daemon would answer, so the registration alone has to stop the
    // planning; in the last one the registration is fine and the read fails.
    const Case cases[] = {
        {"not registered", Registration::notRegistered, true},
        {"awaiting approval", Registration::requiresApproval, true},
        {"no units", Registration::plistNotFound, true},
        {"outside Applications", Registration::appNotInApplicationsFolder, true},
        {"the daemon does not answer", Registration::enabled, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeWorld world;
        world.registration = c.registration;
        if (!c.daemonAnswers) world.schedules.reset();
        world.perform({NoticeAction::Case::setBeforeSchedules, true});
        // Even an empty plan would fail here, since replacing with nothing would take away
        // warnings that are still pending.
        EXPECT_TRUE(world.replaced.empty());
    }
}

TEST(NotificationSettingsModelSwitches, TurningWarningsOnPlansOneForEveryWeekdayOfEveryEnabledSchedule) {
    NoticeWorld world;
    auto first = testing::makeSchedule(1, "Mornings", {}, {2, 4});
    auto second = testing::makeSchedule(2, "Evenings", {}, {2, 4});
    auto paused = testing::makeSchedule(3, "Paused", {}, {2, 4});
    paused.isEnabled = false;
    world.schedules = std::vector<Schedule>{first, second, paused};
    world.perform({NoticeAction::Case::setBeforeSchedules, true});
    // A warning's id is the schedule's id, a dash and the weekday, so one schedule has a separate
    // warning for each of its days.
    const auto id = [](const Schedule& schedule, int weekday) {
        return schedule.id.text() + "-" + std::to_string(weekday);
    };
    // Two enabled schedules on two weekdays give four ids in a single call, ordered by schedule
    // and then by weekday; the paused one adds none.
    EXPECT_EQ(world.replaced,
              (std::vector<std::vector<std::string>>{{id(first, 2), id(first, 4), id(second, 2), id(second, 4)}}));
}

TEST(NotificationSettingsModelSwitches, ASwitchTurnedOffWhileTheDaemonAnsweredEndsWithNoWarnings) {
    NoticeWorld world;
    world.schedules = std::vector<Schedule>{testing::makeSchedule(1, "Mornings", {})};
    world.schedulesTake = 5;
    // Held in a probe of its own instead of going through perform(), which would carry the clock
    // past the read before the switch could be turned off.
    TaskProbe<void> turningOn(world.registry.main,
                              world.model->perform({NoticeAction::Case::setBeforeSchedules, true}));
    // Brings the first task to its five-second read, with four seconds left to wait.
    world.registry.clock.advance(std::chrono::seconds(1));
    // The run goes from second 1 to second 61, so the waiting read wakes at second 5, when the
    // switch is already off.
    world.perform({NoticeAction::Case::setBeforeSchedules, false});
    EXPECT_TRUE(turningOn.ended());
    // One empty plan comes from turning the switch off and one from the late answer, which must
    // not bring the warnings back.
    EXPECT_EQ(world.replaced, (std::vector<std::vector<std::string>>{{}, {}}));
}

TEST(NotificationSettingsModelSwitches, TheOtherTwoSwitchesOnlyStoreTheirValue) {
    NoticeWorld world;
    world.perform({NoticeAction::Case::setWhenSessionEnds, false});
    world.perform({NoticeAction::Case::setOnBreaks, false});
    EXPECT_TRUE(world.calls.empty());
    EXPECT_TRUE(world.replaced.empty());
    // Read back through new handles on the same shared values, so the check covers what was stored
    // and not just the model's own state.
    EXPECT_FALSE(platform::Shared(world.sharedValues, notifiesWhenSessionEnds).get());
    EXPECT_FALSE(platform::Shared(world.sharedValues, notifiesOnBreaks).get());
}

TEST(NotificationSettingsModelPermission, AllowAnswersTheCardAsksReadsAndPlacesTheWarningsWhateverTheAnswer) {
    NoticeWorld world;
    world.systemPermission = NotificationPermission::denied;
    world.schedules = std::vector<Schedule>{testing::makeSchedule(1, "Mornings", {})};
    world.perform({NoticeAction::Case::allow});
    EXPECT_EQ(platform::Shared(world.sharedValues, notificationAskPreference).get(),
              std::optional<std::string>("answered"));
    // The order matters: the system is asked first, then the permission is read, then the
    // schedules. The refusal does not cut the sequence short.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"request", "permission", "schedules"}));
    EXPECT_EQ(world.model->viewState().permission, NotificationPermission::denied);
    EXPECT_EQ(world.replaced.size(), 1U);
}

TEST(NotificationSettingsModelPermission, FollowsTheStreamAndOpensTheSettings) {
    NoticeWorld world;
    TaskProbe<void> observing(world.registry.main, world.model->observePermission());
    world.registry.clock.runReady();
    world.permissionFeed->yield(NotificationPermission::denied);
    world.registry.clock.runReady();
    EXPECT_EQ(world.model->viewState().permission, NotificationPermission::denied);
    world.permissionFeed->yield(NotificationPermission::allowed);
    world.registry.clock.runReady();
    EXPECT_EQ(world.model->viewState().permission, NotificationPermission::allowed);
    world.perform({NoticeAction::Case::openSystemSettings});
    // There is no "permission" entry, so both states above came from the stream and not from a
    // separate read.
    EXPECT_EQ(world.calls, std::vector<std::string>{"open settings"});
    // Observing lasts as long as the stream does; finishing the feed is what lets the task end.
    world.permissionFeed->finish();
    world.registry.clock.runReady();
    EXPECT_TRUE(observing.ended());
}

} // namespace
} // namespace mirelund::app
