/*
 * Drives the extension of a running session through its model, then checks the texts that the
 * session's view states build. The fixture puts a scripted daemon behind the model and the
 * monitor, records each extension request and counts the reads of the current session. A test
 * adopts a session into the monitor first, then performs actions, because the model takes the
 * session to extend from there. Coroutines run on a queue driven by a manual clock, so a late
 * answer arrives only when the test advances it. The view state tests need none of this and build
 * their values directly from a fixed time of 10:00 UTC.
 */
#include "AppFeature/Sessions/ActiveSessionModel.h"
#include "AppFeature/Sessions/ActiveSessionViewState.h"
#include "AppFeature/Formatting/ClockTime.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace active_session_tests {

using namespace std::chrono_literals;
using platform::testing::ManualClock;
using platform::testing::TaskProbe;
using Answer = DaemonResult<std::optional<SessionState>>;
using Model = ActiveSessionModel;

const Uuid kID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kOther = *Uuid::parse("0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B1C");
const auto kUtc = *Calendar::inZone("UTC");
// 2026-01-15 10:00:00 UTC.
const Date kNow = *kUtc.date({2026, 1, 15}, 10, 0);
// Locale and calendar are both fixed, so the expected times don't depend on the machine that runs
// the tests.
const auto kTime = [](Date date) { return ClockTime::text(date, "de_DE", kUtc); };

// Durations are in seconds. The default id makes sessions from separate calls count as the same
// session, so a test can change the total without making a confirmation stale; passing kOther does
// make it stale.
[[nodiscard]] SessionState session(double total, double consumed, std::vector<BreakWindow> breaks = {}, Uuid id = kID) {
    SessionState state;
    state.id = id;
    state.domains = {"a.com", "b.com"};
    state.totalDuration = total;
    state.consumed = consumed;
    state.breaks = std::move(breaks);
    state.lastTick.bootID = "another boot";
    return state;
}

// The answer is taken by value so that it lives in the coroutine's frame, since the caller's
// temporary may be gone when the coroutine runs. It finishes without waiting on the clock.
boost::asio::awaitable<Answer> answering(Answer answer) { co_return answer; }

class ActiveSessionWorld : public ::testing::Test {
protected:
    // Members are built in the order they are declared: the task queue refers to the serial queue,
    // and the model takes the monitor. The daemon's closures hold this fixture's address and use
    // the answer, the delay and the counters, which therefore come before the monitor and the
    // model.
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    // While this is unset, an extension succeeds but carries no session state, which the model
    // treats as an unknown outcome.
    std::optional<Answer> extendAnswer;
    // How long the daemon takes to answer an extension; zero answers at once.
    platform::Duration extendTakes{};
    std::vector<ExtendSessionRequest> sent;
    int reads = 0;
    std::shared_ptr<SessionMonitor> monitor = std::make_shared<SessionMonitor>(daemon(), SessionDoorbellClient::test());
    // The model's time is a constant and doesn't follow the manual clock, so the ends it writes
    // count from 10:00 even after a test advances the clock.
    Model model{{monitor, daemon(), [] { return kNow; }, "de_DE", kUtc, kUtc}};

    [[nodiscard]] DaemonSessionClient daemon() {
        auto client = DaemonSessionClient::test([](std::string_view) {});
        // This closure isn't a coroutine itself, so the request is recorded and the answer chosen
        // at the moment of the call. A request therefore counts as sent while its answer is still
        // outstanding.
        client.extendSession = [this](ExtendSessionRequest request) {
            sent.push_back(request);
            return lateAnswer(extendAnswer.value_or(Answer(std::optional<SessionState>())));
        };
        // Every read is counted and answers with a session under kID, so a test can tell from the
        // counter alone whether the model went back to the daemon.
        client.currentSession = [this] {
            ++reads;
            return answering(Answer(std::optional(session(3600, 600))));
        };
        return client;
    }

    // With a delay above zero the coroutine sleeps on the main task queue and ends only once the
    // clock is advanced that far. With zero it skips the sleep, so running the ready work is
    // enough.
    boost::asio::awaitable<Answer> lateAnswer(Answer answer) {
        if (extendTakes > platform::Duration{}) co_await main.sleep(extendTakes);
        co_return answer;
    }

    // Runs one action to its end without moving the clock. An action that has to wait for a late
    // answer fails the check here, so such a test must hold its own probe. The flag tells the
    // model whether the daemon takes changes at the moment.
    void perform(ActiveSessionView::ViewAction action, bool takes = true) {
        TaskProbe<void> probe(main, model.perform(action, takes));
        clock.runReady();
        EXPECT_TRUE(probe.ended());
    }
};

// The rows form one sequence, not separate cases: the model keeps its step from row to row, so
// their order matters. For example, the row that cancels only means something because the rows
// before it left a confirmation of 900 seconds open.
TEST_F(ActiveSessionWorld, TheExtensionStepsFollowTheirTable) {
    using V = ActiveSessionView;
    struct Step {
        const char* name;
        std::optional<SessionState> session;
        V::ViewAction action;
        bool takes;
        Model::Step after;
        // The total of requests since the start of the test, not those of this row. It stays at 1
        // after the single extension that goes out.
        std::size_t sent;
    };
    const Step steps[] = {
        {"an amount while the daemon takes no change", session(3600, 0), V::AmountTapped{900}, false, Model::Choosing{},
         0},
        {"an amount without a session", std::nullopt, V::AmountTapped{900}, true, Model::Choosing{}, 0},
        {"an amount", session(3600, 0), V::AmountTapped{900}, true, Model::Confirming{900, kID}, 0},
        {"another amount while confirming", session(3600, 0), V::AmountTapped{1800}, true, Model::Confirming{900, kID},
         0},
        {"cancel", session(3600, 0), V::CancelExtensionTapped{}, true, Model::Choosing{}, 0},
        {"an amount again", session(3600, 0), V::AmountTapped{1800}, true, Model::Confirming{1800, kID}, 0},
        {"extend while the daemon takes no change", session(3600, 0), V::ExtendTapped{}, false, Model::Choosing{}, 0},
        {"an amount, then the session changes", session(3600, 0), V::AmountTapped{900}, true,
         Model::Confirming{900, kID}, 0},
        {"any action resets a stale confirmation first", session(3600, 0, {}, kOther), V::ExtendTapped{}, true,
         Model::Choosing{}, 0},
        {"extend outside a confirmation sends nothing", session(3600, 0), V::ExtendTapped{}, true, Model::Choosing{},
         0},
        {"an amount", session(3600, 0), V::AmountTapped{900}, true, Model::Confirming{900, kID}, 0},
        {"extend: sent, and the refusal's words kept", session(3600, 0), V::ExtendTapped{}, true,
         Model::Choosing{Model::Said{"A session can be at most 24 hours.", kID}}, 1},
        {"the filter button is not the model's", session(3600, 0), V::TurnOnFilterTapped{}, true,
         Model::Choosing{Model::Said{"A session can be at most 24 hours.", kID}}, 1},
    };
    // Set once for the whole table, but only the one row that really sends a request sees it. The
    // refusal is kept as words tied to the session's id.
    extendAnswer = std::unexpected(DaemonRequestError(DaemonError::durationOutOfRange));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The session is adopted before the action, so the model meets the change only when it
        // acts. In the stale row the confirmation is for kID while kOther is running, so the
        // extend tap falls back to choosing and sends nothing.
        monitor->adopt(step.session);
        perform(step.action, step.takes);
        EXPECT_EQ(model.step(), step.after);
        EXPECT_EQ(sent.size(), step.sent);
    }
    // The request names the session, the total it had when asked, 3600, and the seconds to add,
    // 900.
    EXPECT_EQ(sent.front(), (ExtendSessionRequest{kID, 3600, 900}));
}

// The daemon answers late: every tap while the extension is in flight changes nothing and sends nothing.
TEST_F(ActiveSessionWorld, NoSecondExtensionWhileOneIsInFlight) {
    monitor->adopt(session(3600, 0));
    extendAnswer = Answer(std::optional(session(4500, 0)));
    extendTakes = 5s;
    perform(ActiveSessionView::AmountTapped{900});
    // Held in a probe of its own because it can't end yet: the daemon's answer is five seconds
    // away. The assertion below makes sure the taps really fall into that gap.
    TaskProbe<void> extending(main, model.perform(ActiveSessionView::ExtendTapped{}, true));
    clock.runReady();
    ASSERT_FALSE(extending.ended());
    for (const ActiveSessionView::ViewAction tap :
         {ActiveSessionView::ViewAction(ActiveSessionView::ExtendTapped{}),
          ActiveSessionView::ViewAction(ActiveSessionView::AmountTapped{1800}),
          ActiveSessionView::ViewAction(ActiveSessionView::CancelExtensionTapped{})}) {
        // The ignored tap itself must end at once, although the extension it met is still waiting.
        // Even a cancel can't call back a request that has been sent.
        perform(tap);
        EXPECT_EQ(model.step(), Model::Step(Model::Extending{900}));
    }
    // Index 1 is the question and not the row of amounts, so the area keeps its content until the
    // answer arrives.
    EXPECT_EQ(model.extend(session(3600, 0), SessionLists::none(), true, std::nullopt).index(), 1u)
        << "the question stays, its buttons disabled";
    // Exactly the daemon's delay, which lets the answer through. The step then returns to choosing
    // with no words, since the extension succeeded.
    clock.advance(5s);
    ASSERT_TRUE(extending.ended());
    EXPECT_EQ(sent, (std::vector<ExtendSessionRequest>{{kID, 3600, 900}}));
    EXPECT_EQ(model.step(), Model::Step(Model::Choosing{}));
}

TEST_F(ActiveSessionWorld, AnExtensionAdoptsTheNewStateOrReadsAgainWhenItsOutcomeIsUnknown) {
    const struct {
        const char* name;
        Answer answer;
        std::optional<std::string> words;
        // How often the model must read the session again. It does so when the answer leaves the
        // running state in doubt: no state, a changed session or an ended one. A success brings
        // its own state, and a plain refusal changed nothing, so both expect 0.
        int reads;
    } cases[] = {
        {"extended", Answer(std::optional(session(4500, 0))), std::nullopt, 0},
        {"no state", Answer(std::optional<SessionState>()),
         "The background component didn't confirm the extension. "
         "If the time was added, the new end will show here.",
         1},
        {"changed", std::unexpected(DaemonRequestError(DaemonError::sessionChanged)),
         "The session changed before the time was added.", 1},
        {"ended", std::unexpected(DaemonRequestError(DaemonError::noRunningSession)), "That session has already ended.",
         1},
        {"would delay a schedule", std::unexpected(DaemonRequestError(DaemonError::wouldDelaySchedule)),
         "That would delay a schedule.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reads = 0;
        // The cases share one model and one monitor, so each starts again from a session of 3600
        // seconds. Without this the second case would start from the 4500 seconds adopted by the
        // first.
        monitor->adopt(session(3600, 0));
        extendAnswer = c.answer;
        perform(ActiveSessionView::AmountTapped{900});
        perform(ActiveSessionView::ExtendTapped{});
        const auto* choosing = std::get_if<Model::Choosing>(&model.step());
        ASSERT_TRUE(choosing);
        EXPECT_EQ(choosing->said ? std::optional(choosing->said->words) : std::nullopt, c.words);
        EXPECT_EQ(reads, c.reads);
    }
    // Words that come with an unrecognized reply are passed on as they are, while a cancelled one
    // has nothing to say.
    EXPECT_EQ(Model::said(ExtendReply::unrecognized("Odd.")), "Odd.");
    EXPECT_EQ(Model::said(ExtendReply::of(ExtendReply::Kind::cancelled)), std::nullopt);
}

TEST_F(ActiveSessionWorld, BuildsTheRowAndTheQuestion) {
    // 86,000 seconds leave only 400 before the limit of 24 hours, or 86,400 seconds. Even the
    // smallest amount, 900, goes past it, so all three amounts are disabled for the same reason.
    const auto running = session(86'000, 0);
    monitor->adopt(running);
    const SessionLists lists{{"Social"}, {}};
    const auto row = std::get<ExtendRow::ViewState>(model.extend(running, lists, true, std::nullopt));
    EXPECT_EQ(row.title, "Extend");
    EXPECT_EQ(row.amounts, (std::vector<ExtendRow::ViewState::Amount>{
                               {900, "+15m", false}, {1800, "+30m", false}, {3600, "+1h", false}}));
    EXPECT_EQ(row.notes, std::vector<std::string>{"A session can be at most 24 hours."}) << "listed once";

    monitor->adopt(session(3600, 0, {{1500, 300}}));
    perform(ActiveSessionView::AmountTapped{900});
    // A copy with the same id, so the open confirmation still belongs to it and the question is
    // shown. Its end is 10:00 plus 3600 and 900 seconds, which gives 11:15.
    auto scheduled = *monitor->session();
    scheduled.scheduleID = Uuid::random();
    scheduled.scheduleName = "Mornings";
    const auto question = std::get<ExtendConfirmation::ViewState>(model.extend(scheduled, lists, true, std::nullopt));
    EXPECT_EQ(question,
              (ExtendConfirmation::ViewState{"Extend by 15 minutes?",
                                             {"Social stays blocked until 11:15. Time you add can't be taken back.",
                                              "The added time is blocked, with no breaks.",
                                              "That's past the end of \u201CMornings\u201D."},
                                             "Extend",
                                             false}));
    const auto stale = model.extend(session(3600, 0, {}, kOther), lists, true, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<ExtendRow::ViewState>(stale)) << "a question for another session shows the row";
    // Without a list name the sentence counts the blocked sites instead; the helper's session has
    // two.
    EXPECT_EQ(ExtendConfirmation::ViewState::blocked(session(60, 0), SessionLists::none()), "2 sites stay");
    EXPECT_EQ(ExtendConfirmation::ViewState::pastTheWindow("Mornings", "11:00"),
              "That's past the end of \u201CMornings\u201D at 11:00.");
}

TEST(ActiveSessionViewState, TellsTheCountdownWhatComesNextAndWhenItEnds) {
    const SessionLists none;
    using V = ActiveSessionView::ViewState;
    // Each break is a start and a length in seconds of consumed time. At 900 consumed, the first
    // starts in 600 seconds, hence 00:10:00; at 1600 it ends at 1800, 200 seconds later, hence
    // 00:03:20 and 10:03.
    const std::vector<BreakWindow> two{{1500, 300}, {3300, 300}};
    struct Case {
        const char* name;
        SessionState session;
        // Separate from the consumed time on purpose: the end shown comes from this value, 3600
        // seconds after 10:00, while the countdown to the next change comes from the consumed
        // time. After the last break, 5400 less 3700 leaves 1700 seconds, or 00:28:20. When it is
        // unknown, a dash replaces the clock and there is no end.
        std::optional<double> remaining;
        std::optional<double> consumed;
        const char* clock;
        std::optional<std::string> line;
        std::optional<std::string> caption;
        std::optional<std::string> resumesAt;
    };
    const Case cases[] = {
        {"no breaks", session(5400, 0), 5399.2, 0.8, "01:30:00", std::nullopt, std::nullopt, std::nullopt},
        {"unknown remaining", session(5400, 0), std::nullopt, std::nullopt, "\u2014", std::nullopt, std::nullopt,
         std::nullopt},
        {"blocking before two breaks", session(5400, 900, two), 3600, 900, "00:10:00", "Until a 5\u2011minute break",
         "Ends at 11:00 \u00B7 2 breaks left", std::nullopt},
        {"blocking after the last break", session(5400, 3700, two), 3600, 3700, "00:28:20", "Until the session ends",
         "Last stretch \u00B7 ends at 11:00", std::nullopt},
        {"on the last break", session(5400, 3400, two), 3600, 3400, "00:03:20", "Blocking again at 10:03",
         "Ends at 11:00 \u00B7 last break", "10:03"},
        {"on a break with one after it", session(5400, 1600, two), 3600, 1600, "00:03:20", "Blocking again at 10:03",
         "Ends at 11:00 \u00B7 1 break left", "10:03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const V state(c.session, c.remaining, c.consumed, none, kNow, kTime, std::nullopt);
        EXPECT_EQ(state.clock, c.clock);
        EXPECT_EQ(state.line, c.line);
        EXPECT_EQ(state.caption, c.caption);
        EXPECT_EQ(state.resumesAt, c.resumesAt);
        EXPECT_EQ(state.isOnBreak, c.resumesAt.has_value());
        EXPECT_EQ(state.endsAt.has_value(), c.remaining.has_value());
    }
    // The cut status is the same in this state and the next one; only the consumed time differs.
    // At 1600 the break is on and the warning shows, at 900 it must not.
    const V onBreak(session(5400, 1600, two), 3600, 1600, none, kNow, kTime, BreakCutStatus::unavailable);
    EXPECT_EQ(onBreak.summary.title, "2 sites open until 10:03");
    EXPECT_TRUE(onBreak.cutWarning);
    EXPECT_FALSE(V(session(5400, 900, two), 3600, 900, none, kNow, kTime, BreakCutStatus::unavailable).cutWarning)
        << "not before the first break";
    EXPECT_EQ(V::clockText(0), "00:00:00");
    // Fractions round up, so the clock reads zero only when no time is left. The same rule turns
    // 5399.2 seconds into 01:30:00 above.
    EXPECT_EQ(V::clockText(0.2), "00:00:01");
    // A full day stays at 24 hours and doesn't wrap to zero.
    EXPECT_EQ(V::clockText(86'400), "24:00:00");
}

TEST(AppsOffline, SaysWhichAppsAreBlockedOrOpen) {
    // Five rows against three expected icons show that the icons are capped, and that they come
    // from the rows and not from the names.
    std::vector<AppRow> rows(5);
    const std::vector<std::string> one{"Slack"};
    const std::vector<std::string> two{"Slack", "Mail"};
    const std::vector<std::string> three{"Slack", "Mail", "Music"};
    // No app names means no card at all, even though there are rows to draw.
    EXPECT_EQ(AppsOffline::make({}, rows, false, std::nullopt, std::nullopt), std::nullopt);
    const auto slack = AppsOffline::make(one, rows, false, "11:00", std::nullopt);
    EXPECT_EQ(slack->title, "Slack is blocked");
    EXPECT_EQ(slack->detail, "Until 11:00. Opening it shows a screen, and it stays offline.");
    EXPECT_EQ(slack->icons.size(), 3U);
    // During a break the detail gives the time blocking resumes, 10:30, and not the end of the
    // session, 11:00. Beyond two names the title only counts the rest.
    const auto open = AppsOffline::make(three, rows, true, "11:00", "10:30");
    EXPECT_EQ(open->title, "Slack, Mail and 1 more can be used during the break");
    EXPECT_EQ(open->detail, "Blocked again at 10:30.");
    // With no end known the sentence leaves out its "Until" part, and two apps switch the wording
    // to the plural.
    const auto pair = AppsOffline::make(two, {}, false, std::nullopt, std::nullopt);
    EXPECT_EQ(pair->title, "Slack and Mail are blocked");
    EXPECT_EQ(pair->detail, "Opening them shows a screen, and they stay offline.");
}

} // namespace active_session_tests
} // namespace
} // namespace mirelund::app
