/*
 * Drives SchedulesSettingsModel through loads, saves, deletes and switches against the fake
 * daemon, list store, notices and clock held by ScheduleWorld. A test arranges the world first,
 * then builds a model and runs its tasks: run takes a task to its end, while start leaves it in
 * flight so that held replies can be released step by step. Checks then compare the lists the
 * daemon was sent with what the model and the schedule store hold. Because a write carries the
 * whole list of schedules, much of the suite guards which set a write starts from and which answer
 * is adopted.
 */
#include "AppFeature/Schedules/ScheduleNotificationPlan.h"
#include "AppFeatureTests/Schedules/ScheduleWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app::model_tests {
namespace {

using namespace testing;
using platform::LogLevel;

// The last argument fixes a list's identity, so an edited copy with the same number still counts
// as the same list. Social brings three domains and News one, which keeps the two apart when sent
// domains are compared.
const auto kModelSocial = makeList("Social", {"a.com", "b.com", "c.com"}, {}, 1);
const auto kModelNews = makeList("News", {"news.example"}, {}, 2);

class SchedulesModelTest : public ::testing::Test {
protected:
    // Load compares the domains copied into each schedule with these lists and sends the set again
    // when they differ. Filling the store first keeps daemon.saves empty until a test writes or
    // edits a list.
    SchedulesModelTest() { world.lists->setLists({kModelSocial, kModelNews}); }

    // Nothing is read here, so a test can still change the world between building the model and
    // loading it.
    [[nodiscard]] std::unique_ptr<SchedulesSettingsModel> makeModel() {
        return std::make_unique<SchedulesSettingsModel>(world.modelDependencies());
    }
    // A model that has read the daemon's set.
    [[nodiscard]] std::unique_ptr<SchedulesSettingsModel> loaded() {
        auto model = makeModel();
        (void)world.run(model->load());
        return model;
    }
    // Sets just the name and the lists; the other fields keep ScheduleDraft's defaults, which pass
    // validation, as the successful saves below rely on. The lists' domains are not part of the
    // draft: the model looks them up by id when it saves.
    [[nodiscard]] ScheduleDraft draftFor(std::vector<Blocklist> lists) const {
        ScheduleDraft draft;
        draft.name = "Evenings";
        for (const auto& list : lists) draft.blocklistIDs.insert(list.id);
        return draft;
    }

    ScheduleWorld world;
};

TEST_F(SchedulesModelTest, WithoutTheComponentNothingIsKnownAndNothingCanBeWritten) {
    world.componentEnabled = false;
    // The daemon does hold a schedule, so the empty set seen below proves that it was not asked,
    // not that it had nothing to give.
    world.daemon.set.schedules = {makeSchedule(1, "Mornings", {kModelSocial})};
    auto model = makeModel();
    EXPECT_FALSE(world.run(model->load()));
    EXPECT_TRUE(model->needsInstall());
    EXPECT_EQ(model->stored(), ScheduleSet{});
    // An unread set already reports schema 5, so the version alone does not show that a daemon
    // answered.
    EXPECT_EQ(model->stored().schemaVersion, 5);
    EXPECT_FALSE(model->canWrite());
    EXPECT_EQ(world.daemon.reads, 0);
    EXPECT_TRUE(world.notices.plans.empty()) << "warnings are not re-planned";

    // A save sends the complete list. Built on a set that was not read, it would replace Mornings
    // with just the new schedule, so the model refuses it.
    EXPECT_FALSE(world.run(model->save(draftFor({kModelSocial}))));
    EXPECT_EQ(model->saveError(), "Mirelund hasn't been able to read your schedules yet, so it can't change them.");
    EXPECT_FALSE(world.run(model->remove(Uuid{})));
    EXPECT_TRUE(world.daemon.saves.empty());
}

TEST_F(SchedulesModelTest, LoadAdoptsTheSetIntoTheStoreAndPlansTheWarnings) {
    const auto mornings = makeSchedule(1, "Mornings", {kModelSocial});
    world.daemon.set.schedules = {mornings};
    world.notices.permission = NotificationPermission::allowed;
    auto model = makeModel();
    EXPECT_TRUE(world.run(model->load()));
    EXPECT_EQ(model->schedules(), std::vector{mornings});
    EXPECT_EQ(world.scheduleStore->last(), world.daemon.set);
    EXPECT_EQ(model->fetchedAt(), world.now());
    EXPECT_EQ(model->daemonSchema(), 5);
    EXPECT_TRUE(model->canWrite());
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(model->warningsUnavailable());
    ASSERT_EQ(world.notices.plans.size(), 1u);
    // The expected plan comes from the same planner the app uses, so this checks that the model
    // hands over the plan for the loaded schedules, not what a plan contains.
    EXPECT_EQ(world.notices.plans.back(), ScheduleNotificationPlan::notifications(std::vector{mornings}));
    EXPECT_TRUE(world.daemon.saves.empty()) << "in step with its lists";

    // With the switch off every refresh removes the warnings.
    platform::Shared<bool>(world.sharedValues, notifiesBeforeSchedules).set(false);
    EXPECT_TRUE(world.run(model->load()));
    // The empty plan has to be handed over: leaving the call out would keep the earlier warnings
    // for Mornings in place.
    EXPECT_EQ(world.notices.plans.back(), std::vector<PlannedNotification>{});
}

TEST_F(SchedulesModelTest, ReadFailuresAndEmptySetsSayWhy) {
    const std::string unanswered =
        "Couldn't confirm your schedules were read \u2014 the background component didn't answer.";
    // The daemon's set is empty in all five cases, and an empty answer is ambiguous: there may be
    // no schedules, or their file may have been set aside. The health answer settles it. A
    // scheduleFailure still counts as a successful load with a reason to show, while a failed
    // health check makes the load itself fail.
    const struct Case {
        const char* name;
        std::optional<DaemonRequestError> readFailure;
        DaemonResult<DaemonHealth> health;
        bool result;
        std::optional<std::string> loadError;
        std::optional<std::string> unreadable;
    } cases[] = {
        {"not connected", DaemonConnectionError{DaemonConnectionError::Kind::notConnected}, DaemonHealth{}, false,
         "Not connected to the background component.", std::nullopt},
        {"the daemon refused", DaemonError::invalidSchedule, DaemonHealth{}, false, "That schedule could not be saved.",
         std::nullopt},
        {"empty, and read fine", std::nullopt, DaemonHealth{}, true, std::nullopt, std::nullopt},
        {"empty, the file set aside", std::nullopt, DaemonHealth{.scheduleFailure = "schedules.json was not JSON"},
         true, std::nullopt, "schedules.json was not JSON"},
        {"empty, and the health check failed", std::nullopt,
         std::unexpected(DaemonRequestError(DaemonConnectionError::timedOut(10s))), false, unanswered, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.daemon.readFailure = c.readFailure;
        world.health = c.health;
        // A new model per case, since a load error stays on a model and would leak into the next
        // expectation.
        auto model = makeModel();
        EXPECT_EQ(world.run(model->load()), c.result);
        EXPECT_EQ(model->loadError(), c.loadError);
        EXPECT_EQ(model->unreadableReason(), c.unreadable);
        EXPECT_FALSE(model->isBusy());
    }
}

TEST_F(SchedulesModelTest, ACancelledLoadClearsBusyAndKeepsTheLastError) {
    auto model = makeModel();
    world.daemon.readFailure = DaemonConnectionError{DaemonConnectionError::Kind::emptyReply};
    (void)world.run(model->load());
    // With the failure lifted, a completed second read would clear the error. That the old message
    // survives shows the cancelled load left it alone.
    world.daemon.readFailure.reset();
    world.daemon.holdReads = true;
    auto probe = world.start(model->load());
    EXPECT_TRUE(model->isBusy());
    probe->cancel();
    // Cancelling just requests the end; the task finishes when the clock runs its ready work, so
    // the checks have to come after this.
    world.clock.runReady();
    ASSERT_TRUE(probe->ended());
    EXPECT_EQ(probe->value(), false);
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->loadError(), "The background component returned no data.");
}

TEST_F(SchedulesModelTest, AnOlderDaemonIsLoggedOnceAndLimitsWhatTheEditorAccepts) {
    auto withBreaks = draftFor({kModelSocial});
    withBreaks.breaks = BreakPattern::shortBreaks;
    // Schema 2 takes one list and no breaks, schema 3 adds several lists, and schema 4 takes both,
    // so it logs nothing although it is below 5. The waiting text names what the daemon lacks,
    // whether or not the draft uses it: at schema 3 a draft with two lists is accepted while the
    // log line still mentions breaks.
    const struct Case {
        std::int64_t schema;
        std::string waiting;
        ScheduleDraft draft;
        std::optional<std::string> message;
    } cases[] = {
        {3, "breaks", withBreaks,
         "Restart your Mac to finish updating Mirelund. Until then a schedule can't have breaks."},
        {3, "breaks", draftFor({kModelSocial, kModelNews}), std::nullopt},
        {2, "several lists per schedule and breaks", draftFor({kModelSocial, kModelNews}),
         "Restart your Mac to finish updating Mirelund. Until then a schedule can block one list."},
        {4, "", withBreaks, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        world.sink->clear();
        world.daemon.set.schemaVersion = c.schema;
        auto model = makeModel();
        (void)world.run(model->load());
        (void)world.run(model->load());
        // Two loads must yield one line. The first two cases share schema 3 and each expects its
        // own line, so the model remembers what it logged and a new model logs again.
        const auto lines = world.sink->messages(LogLevel::notice);
        if (c.waiting.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{"the background component keeps schedules at schema " +
                                                      std::to_string(c.schema) + "; " + c.waiting +
                                                      " wait until it restarts"});
        }
        EXPECT_EQ(model->editorMessage(c.draft), c.message);
        EXPECT_EQ(model->canSave(c.draft), !c.message);
    }
}

TEST_F(SchedulesModelTest, SaveReplacesInPlaceOrAppendsUpToThirtyTwo) {
    // Fills the set to its limit of 32, with distinct tags so that each schedule has its own
    // identity.
    for (unsigned char tag = 1; tag <= 32; ++tag)
        world.daemon.set.schedules.push_back(makeSchedule(tag, "S" + std::to_string(tag), {kModelSocial}));
    auto model = loaded();

    EXPECT_FALSE(world.run(model->save(draftFor({kModelNews}))));
    EXPECT_EQ(model->saveError(), "You already have 32 schedules.");
    EXPECT_TRUE(world.daemon.saves.empty());

    // A draft made from a stored schedule keeps its id, so saving replaces that entry and the
    // limit does not apply. Index 4 is the schedule with tag 5, and it must stay at index 4 among
    // 32.
    ScheduleDraft edited(world.daemon.set.schedules[4]);
    edited.blocklistIDs = {kModelNews.id};
    EXPECT_TRUE(world.run(model->save(edited)));
    ASSERT_EQ(world.daemon.saves.size(), 1u);
    EXPECT_EQ(world.daemon.saves[0].size(), 32u);
    EXPECT_EQ(world.daemon.saves[0][4].domains, std::vector<std::string>{"news.example"});
    // The successful save also clears the message left by the refused one above.
    EXPECT_EQ(model->saveError(), std::nullopt);
    EXPECT_EQ(world.schedulesChangedPosts, 1);
    EXPECT_EQ(world.scheduleStore->last()->schedules, world.daemon.saves[0]);

    // An invalid draft is refused with its own sentence before anything is sent.
    edited.weekdays.clear();
    EXPECT_FALSE(world.run(model->save(edited)));
    EXPECT_EQ(model->saveError(), "Pick at least one day, or it will never run.");
    EXPECT_EQ(world.daemon.saves.size(), 1u);
}

TEST_F(SchedulesModelTest, AFailedWriteKeepsTheSetAndSaysWhy) {
    auto model = loaded();
    world.daemon.saveFailure = DaemonError::invalidSchedule;
    EXPECT_FALSE(world.run(model->save(draftFor({kModelSocial}))));
    EXPECT_EQ(model->saveError(), "That schedule could not be saved.");
    // The model does not show a change ahead of the daemon's answer, so a refused write needs no
    // rollback and posts no change.
    EXPECT_TRUE(model->schedules().empty());
    EXPECT_EQ(world.schedulesChangedPosts, 0);
}

TEST_F(SchedulesModelTest, ASaveOffersTheNotificationCardOnlyWhileNeverAsked) {
    const struct Case {
        const char* name;
        NotificationPermission permission;
        bool warnings;
        std::optional<std::string> before;
        std::optional<std::string> after;
    } cases[] = {
        {"never asked", NotificationPermission::notAsked, true, std::nullopt, "afterSave"},
        {"after a start", NotificationPermission::notAsked, true, "afterStart", "afterSave"},
        {"answered", NotificationPermission::notAsked, true, "answered", "answered"},
        {"denied", NotificationPermission::denied, true, std::nullopt, std::nullopt},
        {"allowed", NotificationPermission::allowed, true, std::nullopt, std::nullopt},
        {"warnings off", NotificationPermission::notAsked, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.notices.permission = c.permission;
        platform::Shared<bool>(world.sharedValues, notifiesBeforeSchedules).set(c.warnings);
        platform::Shared<std::optional<std::string>> ask(world.sharedValues, notificationAskPreference);
        ask.set(c.before);
        // The daemon keeps what the previous case saved, so its set is emptied for each case to
        // start alike.
        world.daemon.set.schedules.clear();
        auto model = loaded();
        EXPECT_TRUE(world.run(model->save(draftFor({kModelSocial}))));
        EXPECT_EQ(ask.get(), c.after);
    }
}

TEST_F(SchedulesModelTest, SwitchingAnUnknownScheduleSendsNothingButDeletingOneSendsTheList) {
    const auto mornings = makeSchedule(1, "Mornings", {kModelSocial});
    world.daemon.set.schedules = {mornings};
    auto model = loaded();
    EXPECT_FALSE(world.run(model->setEnabled(false, Uuid{})));
    EXPECT_TRUE(world.daemon.saves.empty());
    EXPECT_TRUE(world.run(model->remove(Uuid{})));
    // An unknown id leaves nothing to remove, so the unchanged list goes out and the delete
    // succeeds. The single entry also confirms that the failed switch before it sent nothing.
    EXPECT_EQ(world.daemon.saves, std::vector<std::vector<Schedule>>{{mornings}});
    EXPECT_TRUE(world.run(model->setEnabled(false, mornings.id)));
    EXPECT_FALSE(world.daemon.saves.back().front().isEnabled);
}

// Two writes before the first answer: the second must not send the schedule the first deleted.
TEST_F(SchedulesModelTest, WritesInFlightEachStartFromTheSetThePreviousOneAdopted) {
    const auto mornings = makeSchedule(1, "Mornings", {kModelSocial});
    const auto evenings = makeSchedule(2, "Evenings", {kModelNews});
    world.daemon.set.schedules = {mornings, evenings};
    auto model = loaded();
    world.daemon.holdSaves = true;

    auto deleting = world.start(model->remove(mornings.id));
    auto switching = world.start(model->setEnabled(false, evenings.id));
    world.daemon.release();
    world.clock.runReady();
    // The second write reaches the daemon after the first is answered, so one release is not
    // enough: answer what is held, let the next write start, and repeat until nothing waits.
    while (!world.daemon.held.empty()) {
        world.daemon.release();
        world.clock.runReady();
    }
    ASSERT_TRUE(deleting->ended() && switching->ended());
    EXPECT_EQ(deleting->value(), true);
    EXPECT_EQ(switching->value(), true);

    auto paused = evenings;
    paused.isEnabled = false;
    // The second write is {paused}. Had it started from the set loaded at the beginning, it would
    // have been {mornings, paused} and brought the deleted schedule back.
    EXPECT_EQ(world.daemon.saves, (std::vector<std::vector<Schedule>>{{evenings}, {paused}}));
    EXPECT_EQ(world.daemon.set.schedules, std::vector{paused}) << "the delete stays done";
    EXPECT_EQ(model->schedules(), std::vector{paused});
}

// A read asked before a write's answer carries the set as it stood then; adopting it would undo the write on
// screen until the next read.
TEST_F(SchedulesModelTest, AReadAnsweredAfterAWriteIsNotAdoptedOverIt) {
    auto model = loaded();
    world.daemon.holdReads = true;
    auto reading = world.start(model->load());
    // The read must already be waiting at the daemon before the save begins, or the two would not
    // overlap.
    ASSERT_EQ(world.daemon.held.size(), 1u);

    EXPECT_TRUE(world.run(model->save(draftFor({kModelSocial}))));
    const auto written = world.daemon.set;
    ASSERT_EQ(model->schedules().size(), 1u);

    world.daemon.set.schedules.clear(); // the read's answer, composed before the write
    world.daemon.holdReads = false;
    world.daemon.release();
    world.clock.runReady();
    ASSERT_TRUE(reading->ended());
    EXPECT_EQ(model->schedules(), written.schedules);
    EXPECT_EQ(world.scheduleStore->last(), written);
    EXPECT_EQ(model->loadError(), std::nullopt) << "the read itself succeeded";
    EXPECT_FALSE(model->isBusy());

    // The next read is adopted as usual.
    EXPECT_TRUE(world.run(model->load()));
    // The daemon's set is still empty from above, so adopting it now shows that the write ruled
    // out just the read that was in flight, not later ones.
    EXPECT_TRUE(model->schedules().empty());
}

TEST_F(SchedulesModelTest, ACancelledWriteInTheQueueLetsTheNextOneGo) {
    const auto mornings = makeSchedule(1, "Mornings", {kModelSocial});
    world.daemon.set.schedules = {mornings};
    auto model = loaded();
    world.daemon.holdSaves = true;
    // The first write is held at the daemon while the other two wait behind it, so the cancelled
    // one sits in the middle of the queue.
    auto first = world.start(model->setEnabled(false, mornings.id));
    auto cancelled = world.start(model->remove(mornings.id));
    auto third = world.start(model->setEnabled(true, mornings.id));
    cancelled->cancel();
    world.clock.runReady();
    EXPECT_EQ(cancelled->value(), false);
    world.daemon.release();
    world.clock.runReady();
    // One held request after the first answer means the third write has moved up; a cancelled
    // write that kept its place would block it here.
    ASSERT_EQ(world.daemon.held.size(), 1u);
    world.daemon.release();
    world.clock.runReady();
    EXPECT_EQ(third->value(), true);
    // The two saves are the switch off and the switch on. The delete was never sent, so Mornings
    // ends as it began.
    EXPECT_EQ(world.daemon.saves.size(), 2u);
    EXPECT_EQ(model->schedules(), std::vector{mornings});
}

TEST_F(SchedulesModelTest, LoadSendsSchedulesAgainWhenTheirListsChanged) {
    const auto mornings = makeSchedule(1, "Mornings", {kModelSocial});
    const auto evenings = makeSchedule(2, "Evenings", {kModelNews});
    world.daemon.set.schedules = {mornings, evenings};
    auto grown = kModelNews;
    grown.domains.push_back("more.example");
    world.lists->setLists({kModelSocial, grown});
    auto model = makeModel();
    EXPECT_TRUE(world.run(model->load()));
    ASSERT_EQ(world.daemon.saves.size(), 1u);
    // Mornings did not change but is sent too, because the list is replaced as a whole. The count
    // in the log line below covers just the schedule whose domains differ.
    EXPECT_EQ(world.daemon.saves[0][0], mornings);
    EXPECT_EQ(world.daemon.saves[0][1].domains, (std::vector<std::string>{"news.example", "more.example"}));
    EXPECT_EQ(world.sink->messages(LogLevel::notice),
              std::vector<std::string>{"re-sending 1 schedule(s) after a list edit"});
    EXPECT_TRUE(world.run(model->settingsClosed(true)));
    EXPECT_EQ(world.daemon.saves.size(), 1u) << "now in step";
}

} // namespace
} // namespace mirelund::app::model_tests
