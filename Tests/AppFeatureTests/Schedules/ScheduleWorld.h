#pragma once

// The schedules' world on the virtual clock: the main queue, the preferences, the notification centre, the
// block lists in a temp folder, a daemon that holds a schedule set and answers as told, and a notification
// client that records what it is asked. The wall clock runs with the virtual one from a fixed Monday and moves on
// its own when the clock suspends or is set, as a machine sleeps or its clock jumps.

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Schedules/LastCallService.h"
#include "AppFeature/Schedules/ScheduleRelink.h"
#include "AppFeature/Schedules/SchedulesSettingsModel.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund {
// Schedules read in failures by name, switch and identifier rather than as bytes.
inline void PrintTo(const Schedule& schedule, std::ostream* out) {
    *out << "{" << schedule.name << (schedule.isEnabled ? "" : " (paused)") << " " << schedule.id.text() << "}";
}
} // namespace mirelund

namespace mirelund::app::testing {

using namespace std::chrono_literals;

inline const Calendar kUTC = *Calendar::inZone("UTC");

// 14 December 2026, a Monday, at `hour`:`minute` UTC.
[[nodiscard]] inline Date monday(int hour, int minute, double second = 0) {
    return *kUTC.date(CalendarDay{2026, 12, 14}, hour, minute) + second;
}

[[nodiscard]] inline Schedule makeSchedule(unsigned char tag, std::string name, std::vector<Blocklist> lists,
                                           std::set<int> weekdays = {2}, int startMinute = 540,
                                           double duration = 7'200) {
    Schedule schedule;
    schedule.id = *Uuid::parse("0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B00");
    schedule.id.bytes[15] = tag;
    schedule.name = std::move(name);
    schedule.weekdays = std::move(weekdays);
    schedule.startMinute = startMinute;
    schedule.duration = duration;
    for (const auto& list : lists) schedule.blocklists.push_back(BlocklistRef::make(list.id, list.name));
    schedule.domains = Blocklist::unionOf(lists);
    schedule.apps = Blocklist::unionApps(lists);
    return schedule;
}

template <class T>
boost::asio::awaitable<T> at(T value) {
    co_return value;
}

inline boost::asio::awaitable<void> done() { co_return; }

// Holds the schedule set and answers reads and saves; a save answers only when released while `holdSaves`.
struct FakeScheduleDaemon {
    ScheduleSet set;
    std::optional<DaemonRequestError> readFailure;
    std::optional<DaemonRequestError> saveFailure;
    bool holdSaves = false;
    bool holdReads = false;
    int reads = 0;
    std::vector<std::vector<Schedule>> saves;
    std::deque<platform::OneShot<bool>> held;

    // Answers the oldest save or read still held.
    void release() {
        auto next = std::move(held.front());
        held.pop_front();
        next.settle(true);
    }

    static boost::asio::awaitable<DaemonResult<ScheduleSet>> read(FakeScheduleDaemon* daemon) {
        ++daemon->reads;
        if (daemon->holdReads) {
            platform::OneShot<bool> turn;
            daemon->held.push_back(turn);
            co_await turn.wait();
        }
        if (daemon->readFailure) co_return std::unexpected(*daemon->readFailure);
        co_return daemon->set;
    }

    static boost::asio::awaitable<DaemonResult<ScheduleSet>> save(FakeScheduleDaemon* daemon,
                                                                  std::vector<Schedule> list) {
        daemon->saves.push_back(list);
        if (daemon->holdSaves) {
            platform::OneShot<bool> turn;
            daemon->held.push_back(turn);
            co_await turn.wait();
        }
        if (daemon->saveFailure) co_return std::unexpected(*daemon->saveFailure);
        daemon->set.schedules = std::move(list);
        co_return daemon->set;
    }

    [[nodiscard]] DaemonScheduleClient client() {
        return {[this] { return read(this); },
                [this](std::vector<Schedule> list) { return save(this, std::move(list)); }};
    }
};

// Records what the schedules asked of the notification client.
struct RecordedNotices {
    NotificationPermission permission = NotificationPermission::notAsked;
    NotificationPermission permissionAfterAsking = NotificationPermission::allowed;
    int authorizationRequests = 0;
    std::vector<std::vector<PlannedNotification>> plans;
    std::vector<LastCallNotification> posted;

    [[nodiscard]] UserNotificationClient client() {
        auto client = UserNotificationClient::unimplemented(
            [](std::string_view issue) { ADD_FAILURE() << "the schedules called " << issue; });
        client.permission = [this] { return at(permission); };
        client.requestAuthorization = [this] {
            ++authorizationRequests;
            permission = permissionAfterAsking;
            return at(true);
        };
        client.replacePending = [this](std::vector<PlannedNotification> plan) {
            plans.push_back(std::move(plan));
            return done();
        };
        client.postLastCall = [this](LastCallNotification notice) {
            posted.push_back(std::move(notice));
            return done();
        };
        return client;
    }
};

// The virtual wall clock's reading at the world's start.
inline const platform::WallTime kWorldWallStart{
    std::chrono::seconds(static_cast<long long>(monday(8, 0).unixSeconds()))};

struct ScheduleWorld {
    platform::testing::ManualClock clock{kWorldWallStart};
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues sharedValues{domain, *queue, platform::Logger(sink, "tests", "preferences")};
    platform::NotificationCenter center;
    platform::testing::TempRoot root;
    std::shared_ptr<BlocklistStore> lists = std::make_shared<BlocklistStore>(root / "lists", sink);
    std::shared_ptr<ScheduleStore> scheduleStore = std::make_shared<ScheduleStore>();
    FakeScheduleDaemon daemon;
    RecordedNotices notices;
    bool componentEnabled = true;
    DaemonResult<DaemonHealth> health = DaemonHealth{};
    std::optional<SessionState> session;
    int sessionReads = 0;
    int schedulesChangedPosts = 0;
    platform::Cancellable changedObserver = center.observe(schedulesChanged, [this] { ++schedulesChangedPosts; });
    // The wall clock: `origin` plus how far the virtual wall clock has moved.
    Date origin = monday(8, 0);

    [[nodiscard]] Date now() const {
        return origin + std::chrono::duration<double>(clock.wallClock() - kWorldWallStart).count();
    }

    [[nodiscard]] DaemonSessionClient sessionClient() {
        DaemonSessionClient client;
        client.healthCheck = [this] { return at(health); };
        client.currentSession = [this] {
            ++sessionReads;
            return at(DaemonResult<std::optional<SessionState>>(session));
        };
        return client;
    }

    [[nodiscard]] SchedulesSettingsModel::Dependencies modelDependencies() {
        return {
            daemon.client(),
            sessionClient(),
            notices.client(),
            [this] { return componentEnabled; },
            lists,
            [] { return kUTC; },
            [this] { return now(); },
            [] { return std::string("en_US"); },
            scheduleStore,
            sharedValues,
            center,
            platform::Logger(sink, "com.example.mirelund.app", "schedules"),
        };
    }

    [[nodiscard]] LastCallService::Dependencies lastCallDependencies() {
        return {
            daemon.client(),
            sessionClient(),
            [this] { return componentEnabled; },
            notices.client(),
            [] { return kUTC; },
            [this] { return now(); },
            main,
            clock.makeAlarms(*queue),
            sharedValues,
            center,
            platform::Logger(sink, "com.example.mirelund.app", "lastcall"),
        };
    }

    // Starts `task` on the main queue and runs what is due.
    template <class T>
    [[nodiscard]] std::unique_ptr<platform::testing::TaskProbe<T>> start(boost::asio::awaitable<T> task) {
        auto probe = std::make_unique<platform::testing::TaskProbe<T>>(main, std::move(task));
        clock.runReady();
        return probe;
    }

    // Runs `task` to its end and gives what it returned.
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        auto probe = start(std::move(task));
        EXPECT_TRUE(probe->ended());
        if constexpr (!std::is_void_v<T>) return *probe->value();
    }
};

} // namespace mirelund::app::testing
