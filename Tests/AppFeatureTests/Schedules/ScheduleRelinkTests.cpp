/*
 * Exercises the service that brings stored schedules up to date with edited lists when such a
 * write is owed. A run tries at once, once more after 30 seconds, and then on activation of the
 * app until the daemon takes the schedules. The debt is kept on disk, so it outlives a run that
 * ends without success. Tests set the debt and the failures first, then start the run and move a
 * fake clock.
 */
#include "AppFeatureTests/Schedules/ScheduleWorld.h"
#include "MirelundCore/Coding/Json.h"
#include "Platform/Testing/FileHelpers.h"

#include <gtest/gtest.h>

namespace mirelund::app::relink_tests {
namespace {

using namespace testing;

const auto kRelinkSocial = makeList("Social", {"a.com"}, {}, 1);

class ScheduleRelinkTest : public ::testing::Test {
protected:
    // The daemon's schedule is built from the old list and the store gets one with b.com added, so
    // a relink has a difference to write.
    ScheduleRelinkTest() {
        world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kRelinkSocial})};
        auto edited = kRelinkSocial;
        edited.domains.push_back("b.com");
        world.lists->setLists({edited});
    }

    // The service is kept in a member because the started task goes on using it after this
    // function returns.
    [[nodiscard]] std::unique_ptr<platform::testing::TaskProbe<void>> startRelink() {
        relink = std::make_unique<ScheduleRelink>(world.lists, world.main, world.center, world.modelDependencies());
        return world.start(relink->run());
    }
    void activate() {
        world.center.post(platform::Notifications::applicationDidBecomeActive);
        world.clock.runReady();
    }
    // Reads the file itself, so a flag cleared in memory but not written would show.
    [[nodiscard]] bool owedOnDisk() const {
        const auto record =
            nlohmann::json::parse(platform::testing::contentsOf(world.root / "lists/list-additions.json"));
        return record.at("relinkOwed").get<bool>();
    }

    ScheduleWorld world;
    std::unique_ptr<ScheduleRelink> relink;
};

TEST_F(ScheduleRelinkTest, NothingOwedEndsAtOnceWithoutReading) {
    ASSERT_FALSE(world.lists->relinkOwed());
    auto running = startRelink();
    EXPECT_TRUE(running->ended());
    activate();
    EXPECT_EQ(world.daemon.reads, 0);
}

TEST_F(ScheduleRelinkTest, RetriesAfterThirtySecondsThenOnActivationUntilTheDaemonTakesTheSchedules) {
    world.lists->oweRelink();
    // With the component off a try ends before it reads, which is why reads stays at 0 through
    // both tries.
    world.componentEnabled = false;
    auto running = startRelink();
    world.clock.advance(std::chrono::seconds(29));
    EXPECT_FALSE(running->ended());
    world.clock.advance(std::chrono::seconds(1));
    world.clock.advance(std::chrono::hours(1));
    EXPECT_FALSE(running->ended()) << "no timer after the second try";
    EXPECT_EQ(world.daemon.reads, 0);

    world.componentEnabled = true; // the user approved the component and comes back
    activate();
    ASSERT_TRUE(running->ended());
    ASSERT_EQ(world.daemon.saves.size(), 1u);
    EXPECT_EQ(world.daemon.saves[0][0].domains, (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_FALSE(world.lists->relinkOwed());
    EXPECT_FALSE(owedOnDisk());
    activate();
    EXPECT_EQ(world.daemon.reads, 1) << "the observer went with the service";
}

TEST_F(ScheduleRelinkTest, ActivationsDuringATryCollapseIntoOneMoreTry) {
    world.lists->oweRelink();
    world.daemon.readFailure = DaemonConnectionError{DaemonConnectionError::Kind::notConnected};
    // Read 1 is held while two activations arrive. It fails, the 30-second retry is read 2, and
    // when that fails too the waiting activations cause read 3 and no more.
    world.daemon.holdReads = true;
    auto running = startRelink();
    activate();
    activate();
    world.daemon.release(); // the first try fails
    world.clock.runReady();
    world.clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(world.daemon.reads, 2);
    world.daemon.release(); // so does the one 30 s later
    world.clock.runReady();
    EXPECT_EQ(world.daemon.reads, 3) << "one try for both activations";
    world.daemon.release();
    world.clock.runReady();
    world.clock.advance(std::chrono::hours(1));
    EXPECT_EQ(world.daemon.reads, 3);
    EXPECT_TRUE(world.lists->relinkOwed());

    // Cancelling ends the run but not the debt.
    running->cancel();
    world.clock.runReady();
    EXPECT_TRUE(running->ended());
    EXPECT_TRUE(owedOnDisk()) << "left for the next launch";
}

} // namespace
} // namespace mirelund::app::relink_tests
