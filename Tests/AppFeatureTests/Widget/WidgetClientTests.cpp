#include "AppFeature/Schedules/ScheduleServices.h"
#include "AppFeature/Widget/WidgetClient.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace mirelund::app {
namespace {

using platform::testing::TaskProbe;

WidgetSnapshot withEnd(double end) { return {.session = WidgetSnapshot::Session{{"S"}, {}, Date{0}, Date{end}}}; }

TEST(WidgetClientChange, ASessionEndWithinFiveSecondsOfTheWrittenOneIsUnchanged) {
    struct Case {
        const char* name;
        std::optional<WidgetSnapshot> last;
        WidgetSnapshot next;
        bool changed;
    };
    auto otherwise = withEnd(1'003);
    otherwise.refusal = "r";
    const Case cases[] = {
        {"nothing written yet", std::nullopt, WidgetSnapshot::empty, true},
        {"equal", WidgetSnapshot::empty, WidgetSnapshot::empty, false},
        {"moved 3 s", withEnd(1'000), withEnd(1'003), false},
        {"moved 3 s earlier", withEnd(1'000), withEnd(997), false},
        {"moved exactly 5 s", withEnd(1'000), withEnd(1'005), true},
        {"moved 6 s", withEnd(1'000), withEnd(1'006), true},
        {"moved 3 s and something else changed", withEnd(1'000), otherwise, true},
        {"the session ended", withEnd(1'000), WidgetSnapshot::empty, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WidgetClient::changed(c.last, c.next), c.changed);
    }
}

const Uuid kLoopListID = *Uuid::parse("00000000-0000-0000-0000-0000000000C1");

// The client's operations over values the test sets; `duration` stands for an observed preference.
struct WidgetLoopWorld {
    platform::testing::TestRegistry registry;
    platform::NotificationCenter center;
    platform::Observed<double> duration{1'800};
    std::optional<std::vector<Schedule>> schedules = std::vector<Schedule>{};
    std::vector<WidgetSnapshot> written;
    int fetches = 0;
    int reloads = 0;
    bool failWrites = false;

    WidgetClient client() {
        return {
            .reading =
                [this] {
                    const Blocklist list{kLoopListID,  "Work",       {"work.example"}, {},
                                         std::nullopt, std::nullopt, std::nullopt};
                    return WidgetReading{
                        SessionDraft({kLoopListID}, duration.get(), std::nullopt), {list}, std::nullopt, std::nullopt};
                },
            .remaining = [] { return std::optional<double>{}; },
            .schedules = [this] { return fetch(); },
            .now = [] { return Date{1'000'000}; },
            .calendar = [] { return *Calendar::inZone("UTC"); },
            .write = [this](const WidgetSnapshot& snapshot) -> std::expected<void, WidgetStoreError> {
                if (failWrites) return std::unexpected(FileError{"open", "widget-snapshot.json", ENOENT});
                written.push_back(snapshot);
                return {};
            },
            .reload = [this] { ++reloads; },
        };
    }

    boost::asio::awaitable<std::optional<std::vector<Schedule>>> fetch() {
        ++fetches;
        co_return schedules;
    }

    void settle() { registry.clock.runReady(); }
};

Schedule widgetLoopSchedule(const char* name) {
    Schedule schedule;
    schedule.id = Uuid::random();
    schedule.name = name;
    schedule.weekdays = {1, 2, 3, 4, 5, 6, 7};
    schedule.startMinute = 0;
    schedule.duration = 600;
    return schedule;
}

TEST(WidgetClientLoop, WritesAtItsStartThenOnlyWhatChangedAndFetchesOnlyWhenToldTo) {
    WidgetLoopWorld world;
    TaskProbe<void> loop(world.registry.main, world.client().run(world.center, *world.registry.queue));
    world.settle();
    EXPECT_EQ(world.written.size(), 1u);
    EXPECT_EQ(world.reloads, 1);
    EXPECT_EQ(world.fetches, 1);

    // An observed value the reading read: one write with it, without a fetch.
    world.duration.set(3'600);
    world.settle();
    ASSERT_EQ(world.written.size(), 2u);
    EXPECT_EQ(world.fetches, 1);

    // Activation with nothing new: a fetch, no write.
    world.center.post(platform::Notifications::applicationDidBecomeActive);
    world.settle();
    EXPECT_EQ(world.fetches, 2);
    EXPECT_EQ(world.written.size(), 2u);

    // A schedule save: the windows follow.
    world.schedules = std::vector{widgetLoopSchedule("Nightly")};
    world.center.post(schedulesChanged);
    world.settle();
    ASSERT_EQ(world.written.size(), 3u);
    EXPECT_FALSE(world.written.back().windows.empty());

    // A failed fetch keeps the windows of the last one that worked.
    world.schedules = std::nullopt;
    world.duration.set(7'200);
    world.center.post(platform::Notifications::systemClockDidChange);
    world.settle();
    ASSERT_EQ(world.written.size(), 4u);
    EXPECT_FALSE(world.written.back().windows.empty());
    EXPECT_EQ(world.reloads, 4);

    // Cancelled, it hears no more.
    loop.cancel();
    world.settle();
    EXPECT_TRUE(loop.ended());
    world.center.post(platform::Notifications::applicationDidBecomeActive);
    world.duration.set(60);
    world.settle();
    EXPECT_EQ(world.written.size(), 4u);
}

TEST(WidgetClientLoop, AFailedWriteIsTriedAgainAtTheNextWakeAndNotBefore) {
    WidgetLoopWorld world;
    world.failWrites = true;
    TaskProbe<void> loop(world.registry.main, world.client().run(world.center, *world.registry.queue));
    world.settle();
    EXPECT_EQ(world.reloads, 0);
    world.failWrites = false;
    world.registry.clock.advance(std::chrono::hours(1));
    EXPECT_TRUE(world.written.empty());
    world.center.post(platform::Notifications::systemTimeZoneDidChange);
    world.settle();
    EXPECT_EQ(world.written.size(), 1u);
    EXPECT_EQ(world.reloads, 1);
}

TEST(WidgetClientLoop, WriteNowWritesWhateverWasWrittenButNothingWithoutSchedules) {
    WidgetLoopWorld world;
    const auto writeNow = [&] {
        TaskProbe<void> probe(world.registry.main, world.client().writeNow());
        world.settle();
        ASSERT_TRUE(probe.ended());
    };
    writeNow();
    writeNow();
    EXPECT_EQ(world.written.size(), 2u);
    EXPECT_EQ(world.reloads, 2);
    world.schedules = std::nullopt;
    writeNow();
    EXPECT_EQ(world.written.size(), 2u);
    EXPECT_EQ(world.reloads, 2);
}

} // namespace
} // namespace mirelund::app
