#include "AppFeature/Updates/UpdatesModel.h"
#include "AppFeature/Updates/UpdaterEventHub.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::app {
namespace {

using platform::testing::TaskProbe;
using platform::testing::TestRegistry;
using UpdateStatus = UpdatesModel::Status;

const AppcastEntry kOrdinaryUpdate{240, "2.4", false};
const AppcastEntry kSecurityUpdate{241, "2.4", true};

// An updater that records what the model asks of it and sends events through a hub of its own.
struct UpdatesModelWorld : ::testing::Test {
    TestRegistry registry;
    UpdaterEventHub hub;
    std::vector<std::string> calls;
    std::optional<Date> lastCheck;
    std::shared_ptr<SessionMonitor> monitor = std::make_shared<SessionMonitor>(
        DaemonSessionClient::test([](std::string_view) {}), SessionDoorbellClient::test());

    UpdaterClient updaterClient() {
        return {
            .start = [this] { calls.push_back("start"); },
            .checkForUpdates = [this] { calls.push_back("check"); },
            .events = [this] { return hub.stream(); },
            .automaticallyChecks = [] { return false; },
            .setAutomaticallyChecks = [this](bool on) { calls.push_back(on ? "automatic on" : "automatic off"); },
            .lastCheckDate = [this] { return lastCheck; },
            .feed = [] { return UpdateFeed::thisMac("http://127.0.0.1:9/a.xml"); },
        };
    }
    UpdatesModel model{{updaterClient(), monitor, "2.3", "230"}};

    void runSession() {
        SessionState state;
        state.totalDuration = 3600;
        monitor->adopt(state);
    }
};

TEST_F(UpdatesModelWorld, StartRunsOnceAndTakesTheUpdatersSwitchAndLastCheck) {
    lastCheck = Date{500};
    model.start();
    model.start();
    EXPECT_EQ(calls, std::vector<std::string>{"start"});
    EXPECT_EQ(model.status(), UpdateStatus::upToDate());
    EXPECT_EQ(model.lastChecked(), Date{500});
    EXPECT_FALSE(model.automaticallyChecks());
    EXPECT_EQ(model.versionLine(), "Mirelund 2.3 (230)");
    EXPECT_EQ(model.feed(), UpdateFeed::thisMac("http://127.0.0.1:9/a.xml"));
}

TEST_F(UpdatesModelWorld, WithoutALastCheckStartLeavesNeverChecked) {
    model.start();
    EXPECT_EQ(model.status(), UpdateStatus::neverChecked());
    EXPECT_EQ(model.lastChecked(), std::nullopt);
}

TEST_F(UpdatesModelWorld, EventsSentBeforeObservingBeganAreNotLost) {
    hub.send(UpdaterEvent::updateWaiting(kOrdinaryUpdate));
    TaskProbe<void> observing(registry.main, model.observe());
    registry.clock.runReady();
    EXPECT_EQ(model.status(), UpdateStatus::available(kOrdinaryUpdate));
}

struct UpdateEventStep {
    const char* name;
    UpdateStatus before;
    std::optional<Date> lastChecked;
    UpdaterEvent event;
    UpdateStatus after;
    std::optional<Date> lastCheckedAfter;
};

TEST_F(UpdatesModelWorld, EachEventMovesTheStatusAsTheTransitionTableSays) {
    const Date t{900}, earlier{100};
    const UpdateEventStep steps[] = {
        {"waiting from anything", UpdateStatus::failed("x"), earlier, UpdaterEvent::updateWaiting(kOrdinaryUpdate),
         UpdateStatus::available(kOrdinaryUpdate), earlier},
        {"put off", UpdateStatus::checking(), std::nullopt, UpdaterEvent::putOff(kSecurityUpdate),
         UpdateStatus::available(kSecurityUpdate), std::nullopt},
        {"up to date", UpdateStatus::available(kOrdinaryUpdate), earlier, UpdaterEvent::upToDate(t),
         UpdateStatus::upToDate(), t},
        {"failed keeps the text", UpdateStatus::checking(), std::nullopt, UpdaterEvent::failed("No network.", t),
         UpdateStatus::failed("No network."), t},
        {"skipped with a last check", UpdateStatus::available(kOrdinaryUpdate), earlier, UpdaterEvent::skipped(),
         UpdateStatus::upToDate(), earlier},
        {"skipped without one", UpdateStatus::available(kOrdinaryUpdate), std::nullopt, UpdaterEvent::skipped(),
         UpdateStatus::neverChecked(), std::nullopt},
        {"finished while checking, checked before", UpdateStatus::checking(), earlier, UpdaterEvent::sessionFinished(),
         UpdateStatus::upToDate(), earlier},
        {"finished while checking, never", UpdateStatus::checking(), std::nullopt, UpdaterEvent::sessionFinished(),
         UpdateStatus::neverChecked(), std::nullopt},
        {"finished keeps available", UpdateStatus::available(kOrdinaryUpdate), earlier, UpdaterEvent::sessionFinished(),
         UpdateStatus::available(kOrdinaryUpdate), earlier},
        {"finished keeps failed", UpdateStatus::failed("x"), earlier, UpdaterEvent::sessionFinished(),
         UpdateStatus::failed("x"), earlier},
        {"finished keeps never checked", UpdateStatus::neverChecked(), std::nullopt, UpdaterEvent::sessionFinished(),
         UpdateStatus::neverChecked(), std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        UpdatesModel fresh{{updaterClient(), monitor, "2.3", "230"}};
        // Reach the starting point through a start, events and a check, as the application would.
        fresh.start();
        if (step.lastChecked) fresh.apply(UpdaterEvent::upToDate(*step.lastChecked));
        if (step.before.kind == UpdateStatus::Kind::checking) fresh.checkNow();
        else if (step.before.kind == UpdateStatus::Kind::neverChecked) fresh.apply(UpdaterEvent::skipped());
        else if (step.before.kind == UpdateStatus::Kind::failed)
            fresh.apply(UpdaterEvent::failed(step.before.text, *step.lastChecked));
        else if (step.before.kind == UpdateStatus::Kind::available)
            fresh.apply(UpdaterEvent::updateWaiting(*step.before.entry));
        ASSERT_EQ(fresh.status(), step.before);
        ASSERT_EQ(fresh.lastChecked(), step.lastChecked);
        fresh.apply(step.event);
        EXPECT_EQ(fresh.status(), step.after);
        EXPECT_EQ(fresh.lastChecked(), step.lastCheckedAfter);
    }
}

TEST_F(UpdatesModelWorld, ASessionHoldsBackChecksAndShowingAndEverythingTurnsWhenItEnds) {
    model.apply(UpdaterEvent::updateWaiting(kOrdinaryUpdate));
    runSession();
    model.checkNow();
    model.showUpdate();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(model.canCheckNow());
    EXPECT_FALSE(model.announces());
    ASSERT_TRUE(model.waiting());
    EXPECT_EQ(model.waiting()->text(), "Mirelund 2.4 is available — after this session");
    EXPECT_EQ(model.waiting()->help(), "You can update when this session ends");
    EXPECT_EQ(UpdatesModel::whenSessionEnds, "You can update when this session ends");

    monitor->adopt(std::nullopt);
    EXPECT_TRUE(model.canCheckNow());
    EXPECT_TRUE(model.announces());
    EXPECT_EQ(model.waiting(), (UpdatesModel::Waiting{"Mirelund 2.4 is available", true}));
    EXPECT_EQ(model.waiting()->help(), "Show the update");
}

TEST_F(UpdatesModelWorld, CheckNowStartsTheUpdaterFirstAndAsksOnlyOncePerCheck) {
    model.checkNow();
    EXPECT_EQ(model.status(), UpdateStatus::checking());
    EXPECT_FALSE(model.canCheckNow());
    model.checkNow();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "check"}));
    model.start();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "check"}));
}

TEST_F(UpdatesModelWorld, CheckNowWhileAvailableKeepsItAndStillAsks) {
    model.apply(UpdaterEvent::putOff(kOrdinaryUpdate));
    model.checkNow();
    EXPECT_EQ(model.status(), UpdateStatus::available(kOrdinaryUpdate));
    model.showUpdate();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "check", "check"}));
}

TEST_F(UpdatesModelWorld, HeadlinesSaySecurityUpdateOrTheProductName) {
    model.apply(UpdaterEvent::updateWaiting(kSecurityUpdate));
    EXPECT_EQ(model.waiting()->headline, "Security update 2.4 is available");
    model.apply(UpdaterEvent::updateWaiting(kOrdinaryUpdate));
    EXPECT_EQ(model.waiting()->headline, "Mirelund 2.4 is available");
    model.apply(UpdaterEvent::upToDate(Date{1}));
    EXPECT_EQ(model.waiting(), std::nullopt);
}

TEST_F(UpdatesModelWorld, EachBuildIsAnnouncedOnce) {
    model.apply(UpdaterEvent::updateWaiting(kOrdinaryUpdate));
    EXPECT_TRUE(model.announces());
    model.bannerAnnounced();
    EXPECT_EQ(model.announcedBuild(), 240);
    EXPECT_FALSE(model.announces());
    model.apply(UpdaterEvent::updateWaiting(kOrdinaryUpdate));
    EXPECT_FALSE(model.announces());
    model.apply(UpdaterEvent::updateWaiting(kSecurityUpdate));
    EXPECT_TRUE(model.announces());
}

TEST_F(UpdatesModelWorld, TheSwitchShowsAtOnceAndIsHandedOn) {
    model.setAutomaticallyChecks(false);
    EXPECT_FALSE(model.automaticallyChecks());
    EXPECT_EQ(calls, std::vector<std::string>{"automatic off"});
}

TEST(UpdatesModelKeyTests, ATestThatResolvesTheSharedModelIsTold) {
    TestRegistry registry;
    const auto values =
        registry.values(platform::DependencyContext::test)
            .with(sessionMonitor, std::make_shared<SessionMonitor>(DaemonSessionClient::test([](std::string_view) {}),
                                                                   SessionDoorbellClient::test()));
    std::shared_ptr<UpdatesModel> model;
    registry.queue->post([&] { model = values[updates]; });
    registry.clock.runReady();
    ASSERT_TRUE(model);
    ASSERT_EQ(registry.issues().size(), 1U);
    EXPECT_TRUE(registry.issues().front().starts_with("A test that touches the updates model injects one."));
}

} // namespace
} // namespace mirelund::app
