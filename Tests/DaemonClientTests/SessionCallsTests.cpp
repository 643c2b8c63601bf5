/*
 * Checks how the daemon's answers to a start, an extension and a health read become replies for
 * the caller, and which effects go with them. The first tests use the Recorder, whose records are
 * made of lambdas that write each effect into one list, so the order can be compared too. The
 * PopoverWiring tests join the same records to a live client, a SessionMonitor and the FakeDaemon,
 * where effects show as the monitor's state. Both run their coroutines on the main queue of a
 * manual clock, which moves only when the test says so.
 */
#include "DaemonClient/ExtendCalls.h"
#include "DaemonClient/SessionCalls.h"
#include "FakeDaemon.h"
#include "MirelundCore/Coding/Json.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::app {
namespace {

using namespace std::chrono_literals;
using platform::testing::ManualClock;
using platform::testing::TaskProbe;
using Answer = DaemonResult<std::optional<SessionState>>;
using Effects = std::vector<std::string>;

// The preference as the application declares it.
const platform::PreferenceKey<std::optional<std::string>> kStartedLists{"startedLists", std::nullopt};

// The application's preferences domain, in memory.
struct Preferences {
    // Only a reference to the queue is kept, so the queue has to outlive this object.
    explicit Preferences(platform::SerialQueue& mainQueue) : queue(mainQueue) {}

    platform::SerialQueue& queue;
    // `values` is built on the domain and `startedLists` on `values`, so the three have to be
    // declared in this order.
    platform::InMemoryPreferencesDomain domain;
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::SharedValues values{domain, queue, platform::Logger(sink, "tests", "preferences")};
    StartedListsPreference startedLists{values, kStartedLists};

    // What the domain holds under the key, as another process would read it.
    [[nodiscard]] std::optional<Json> stored() const { return domain.value("startedLists"); }
};

const Uuid kSessionID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kListA = *Uuid::parse("0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B1C");
// Written in lower case here, while the remembered text is expected in upper case, so the case is
// evened out on the way.
const Uuid kListB = *Uuid::parse("b2c4d6e8-0a1b-4c3d-8e5f-7a9b1c3d5e7f");

// Two calls with the same id give equal states, so an expected reply can be built apart from the
// answer that leads to it.
[[nodiscard]] SessionState session(Uuid id = kSessionID) {
    SessionState state;
    state.id = id;
    state.domains = {"example.com"};
    state.totalDuration = 1'500;
    return state;
}

[[nodiscard]] Answer failing(DaemonRequestError error) { return std::unexpected(std::move(error)); }

// An answer given at once, or, with none, one that never comes, so that the caller can be cancelled meanwhile.
boost::asio::awaitable<Answer> answering(std::optional<Answer> answer) {
    // Nobody ever sends to the OneShot, so this wait can end only by cancellation. It lives in the
    // coroutine's own frame and stays valid for as long as the wait lasts.
    if (answer) co_return *answer;
    platform::OneShot<Answer> never;
    co_return co_await never.wait();
}

// The answer is taken by value because the coroutine body runs later than the call, when a
// reference to a temporary would be dangling.
boost::asio::awaitable<DaemonResult<DaemonHealth>> health(DaemonResult<DaemonHealth> answer) { co_return answer; }

boost::asio::awaitable<void> nothing() { co_return; }

// Records whose every effect is written down in order, with what "startedLists" held when the state was adopted.
struct Recorder {
    // The clock makes the queue, and the task queue and preferences are built on that queue, so
    // the order of these members matters. The lambdas below hold `this`, so the recorder must
    // outlive the records it hands out.
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    Effects effects;
    Preferences preferences{*queue};
    // Another handle on the same preference: what is set through it shows up in
    // `preferences.stored()`.
    StartedListsPreference lists = preferences.startedLists;

    [[nodiscard]] SessionCalls sessionCalls(std::optional<Answer> answer,
                                            DaemonResult<DaemonHealth> healthAnswer = DaemonHealth{}) {
        // The values are given by position and have to keep the order of the record's members.
        // Where an awaitable is due, the comma operator notes the effect at the call itself and
        // then returns one that ends at once.
        return {
            [healthAnswer] { return health(healthAnswer); },
            [this](const DaemonHealth&) { effects.push_back("daemonReported"); },
            [this] { return effects.push_back("daemonAnswered"), nothing(); },
            [this] { effects.push_back("daemonRefused"); },
            [answer](auto&&...) { return answering(answer); },
            [this](const SessionState& state) {
                // The preference is read at this very moment, so the text shows whether the lists
                // were written before or after the adoption.
                effects.push_back("adopt " + state.id.text() + " with lists " + lists.get().value_or("(none)"));
            },
            [this](platform::Duration after) {
                // Reduced to whole seconds, so a deadline of 20s reads "startWentUnanswered 20".
                effects.push_back("startWentUnanswered " +
                                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(after).count()));
            },
            lists,
        };
    }

    // Here, too, position decides which callback is which. "refresh" is recorded although no
    // outcome in the table expects it, so a refresh in one of those cases would fail the
    // comparison.
    [[nodiscard]] ExtendCalls extendCalls(std::optional<Answer> answer) {
        return {
            [answer](auto&&) { return answering(answer); },
            [this](const SessionState& state) { effects.push_back("adopt " + state.id.text()); },
            [this] { return effects.push_back("refresh"), nothing(); },
            [this] { effects.push_back("daemonRefused"); },
        };
    }

    // Runs `task` on the main queue to its end, or cancels it when `cancelling`.
    template <class T>
    [[nodiscard]] std::unique_ptr<TaskProbe<T>> run(boost::asio::awaitable<T> task, bool cancelling = false) {
        auto probe = std::make_unique<TaskProbe<T>>(main, std::move(task));
        // Brings the task to its first wait, so that a cancellation meets a request under way. The
        // second run lets the task finish. Neither moves the time, so no deadline plays a part.
        clock.runReady();
        if (cancelling) probe->cancel();
        clock.runReady();
        return probe;
    }
};

// Used for a daemon code without a name in this build; the sentence has to reach the reply
// unchanged.
const std::string kUnknownDomainSentence = "A refusal this build has no name for.";

TEST(SessionCalls, EachStartOutcomeBecomesOneReplyWithItsEffectsOnTheMonitor) {
    // The replies separate what is known from what is not. An error from the daemon itself gives
    // `failed`, or `filterNeeded` for that one code, while a transport or reading failure gives
    // `unconfirmed`. Code 99 in the daemon's domain is therefore `failed`, but code 4 in the
    // transport's domain is `unconfirmed`. Only an accepted state, a passed deadline and a refused
    // peer leave an effect; a start accepted without a state has none to adopt.
    const struct Case {
        const char* name;
        Answer answer;
        StartReply reply;
        Effects effects;
    } cases[] = {
        {"accepted", session(), StartReply::started(session()), {"adopt " + kSessionID.text() + " with lists (none)"}},
        {"accepted without a state", std::nullopt, StartReply::started(std::nullopt), {}},
        {"deadline ran out",
         failing(DaemonConnectionError::timedOut(20s)),
         StartReply::unanswered(20s),
         {"startWentUnanswered 20"}},
        {"another build",
         failing(DaemonConnectionError{DaemonConnectionError::Kind::refused}),
         StartReply::of(StartReply::Kind::refused),
         {"daemonRefused"}},
        {"not connected",
         failing(DaemonConnectionError{DaemonConnectionError::Kind::notConnected}),
         StartReply::unconfirmed("Not connected to the background component."),
         {}},
        {"empty reply",
         failing(DaemonConnectionError{DaemonConnectionError::Kind::emptyReply}),
         StartReply::unconfirmed("The background component returned no data."),
         {}},
        {"unreadable reply",
         failing(DaemonConnectionError{DaemonConnectionError::Kind::unreadableReply}),
         StartReply::unconfirmed("The background component sent an answer this version of Mirelund can't read."),
         {}},
        {"no filter for apps",
         failing(DaemonError::filterNeededForApps),
         StartReply::of(StartReply::Kind::filterNeeded),
         {}},
        {"filter too old for apps",
         failing(DaemonError::filterOutdatedForApps),
         StartReply::failed(message(DaemonError::filterOutdatedForApps)),
         {}},
        {"a session runs already",
         failing(DaemonError::sessionAlreadyActive),
         StartReply::failed(message(DaemonError::sessionAlreadyActive)),
         {}},
        {"daemon code this build does not know",
         failing(ErrorObject{std::string(daemonErrorDomain), 99, kUnknownDomainSentence}),
         StartReply::failed(kUnknownDomainSentence),
         {}},
        {"transport failure",
         failing(ErrorObject{"com.example.ipc", 4, "The peer closed the connection."}),
         StartReply::unconfirmed("The peer closed the connection."),
         {}},
        {"unsupplied in a test",
         failing(UnimplementedOperation{"DaemonSessionClient.startSession"}),
         StartReply::unconfirmed("Unimplemented: 'DaemonSessionClient.startSession'"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for every case, so the list holds the effects of this one start.
        Recorder recorder;
        auto probe = recorder.run(recorder.sessionCalls(c.answer).start({"example.com"}, 1'500, std::nullopt, {}, {}));
        ASSERT_TRUE(probe->value());
        EXPECT_EQ(*probe->value(), c.reply);
        EXPECT_EQ(recorder.effects, c.effects);
        // No lists are passed in, so even an accepted start must leave the preference unwritten.
        EXPECT_EQ(recorder.preferences.stored(), std::nullopt);
    }
}

TEST(SessionCalls, AStartedSessionsListsAreRememberedBeforeTheMonitorAdoptsIt) {
    Recorder recorder;
    // Lists of some other session, put there so that an overwrite or a deletion by the next start
    // would show.
    recorder.lists.set(StartedLists{*Uuid::parse("11111111-2222-4333-8444-555555555555"), {kListA}}.text());
    const auto before = recorder.preferences.stored();

    (void)recorder.run(recorder.sessionCalls(session()).start({"example.com"}, 1'500, std::nullopt, {}, {}));
    EXPECT_EQ(recorder.preferences.stored(), before) << "a start without lists leaves the remembered ones";

    (void)recorder.run(
        recorder.sessionCalls(session()).start({"example.com"}, 1'500, std::nullopt, {}, {kListA, kListB}));
    // The session's id, a colon, then the ids of the lists in the order given, separated by
    // commas.
    const std::string remembered = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F:0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B1C,B2C4D6E8-"
                                   "0A1B-4C3D-8E5F-7A9B1C3D5E7F";
    EXPECT_EQ(recorder.preferences.stored(), Json(remembered)) << "one string in the domain";
    // The adoption already saw the new text, which proves that the lists are written first. In the
    // reverse order this entry would still show the earlier session's lists.
    EXPECT_EQ(recorder.effects.back(), "adopt " + kSessionID.text() + " with lists " + remembered);
    // Reading the text back gives the same session and the same order of lists.
    EXPECT_EQ(StartedLists::parse(remembered), (StartedLists{kSessionID, {kListA, kListB}}));
}

TEST(SessionCalls, CancellingTheCallerGivesCancelledAndTouchesNothing) {
    Recorder recorder;
    // With no answer the start waits until it is cancelled. A list is passed in, so the empty
    // preference at the end shows that lists are not written ahead of the daemon's answer.
    auto started =
        recorder.run(recorder.sessionCalls(std::nullopt).start({"example.com"}, 1'500, std::nullopt, {}, {kListA}),
                     /*cancelling=*/true);
    // The task ended with a value: start and extend turn a cancellation into a reply, whereas
    // readHealth below lets it end the task.
    ASSERT_TRUE(started->value());
    EXPECT_EQ(*started->value(), StartReply::of(StartReply::Kind::cancelled));
    auto extended = recorder.run(recorder.extendCalls(std::nullopt).extend({kSessionID, 0, 300}), true);
    ASSERT_TRUE(extended->value());
    EXPECT_EQ(*extended->value(), ExtendReply::of(ExtendReply::Kind::cancelled));
    EXPECT_EQ(recorder.effects, Effects{});
    EXPECT_EQ(recorder.preferences.stored(), std::nullopt);
}

TEST(SessionCalls, AHealthReadIsOkRefusedOrUnreachableWithItsSentenceAndPassesCancellationOn) {
    const DaemonHealth healthy{"1.0", "7", 0, true, 5, true};
    // A peer that is another build has a state of its own. The other failures here share
    // `unreachable` and differ in their sentence, so a deadline of 10s appears in the text as "10
    // seconds".
    const struct Case {
        const char* name;
        DaemonResult<DaemonHealth> answer;
        DaemonHealthState state;
    } cases[] = {
        {"answered", healthy, DaemonHealthState::ok(healthy)},
        {"another build", std::unexpected(DaemonConnectionError{DaemonConnectionError::Kind::refused}),
         DaemonHealthState::refused()},
        {"deadline ran out", std::unexpected(DaemonConnectionError::timedOut(10s)),
         DaemonHealthState::unreachable("The background component didn't answer within 10 seconds.")},
        {"not connected", std::unexpected(DaemonConnectionError{DaemonConnectionError::Kind::notConnected}),
         DaemonHealthState::unreachable("Not connected to the background component.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto probe = recorder.run(recorder.sessionCalls(session(), c.answer).readHealth());
        ASSERT_TRUE(probe->value());
        EXPECT_EQ(*probe->value(), c.state);
        EXPECT_EQ(recorder.effects, Effects{}) << "the caller, not the read, tells the monitor";
    }

    Recorder recorder;
    // Copies the record's other callbacks as they are and replaces only the health check with one
    // that never answers.
    SessionCalls calls = recorder.sessionCalls(session());
    calls.healthCheck = [] {
        // The OneShot is a parameter and not a capture, because parameters move into the
        // coroutine's frame. A capture would be destroyed with the temporary lambda while the
        // coroutine still waits on it.
        return [](platform::OneShot<DaemonResult<DaemonHealth>> never)
                   -> boost::asio::awaitable<DaemonResult<DaemonHealth>> { co_return co_await never.wait(); }({});
    };
    auto cancelled = recorder.run(calls.readHealth(), /*cancelling=*/true);
    EXPECT_TRUE(cancelled->endedByCancellation());
}

TEST(ExtendCalls, EachExtendOutcomeBecomesOneReplyAndOnlyAnotherBuildMarksTheMonitor) {
    // Extending knows fewer outcomes than starting: a timeout, a lost connection and an unreadable
    // reply all become `notConfirmed`, and so does a success without a state, which for a start
    // still counts as started. Of the daemon's errors, `noRunningSession` and `sessionChanged`
    // have kinds of their own, the other known ones keep their code under `refused`, and an
    // unknown one keeps its sentence under `unrecognized`. A refused peer also gives
    // `notConfirmed`, so its effect is the only thing that sets it apart.
    const struct Case {
        const char* name;
        Answer answer;
        ExtendReply reply;
        Effects effects;
    } cases[] = {
        {"extended", session(), ExtendReply::extended(session()), {"adopt " + kSessionID.text()}},
        {"no state", std::nullopt, ExtendReply::of(ExtendReply::Kind::notConfirmed), {}},
        {"another build",
         failing(DaemonConnectionError{DaemonConnectionError::Kind::refused}),
         ExtendReply::of(ExtendReply::Kind::notConfirmed),
         {"daemonRefused"}},
        {"deadline ran out",
         failing(DaemonConnectionError::timedOut(20s)),
         ExtendReply::of(ExtendReply::Kind::notConfirmed),
         {}},
        {"not connected",
         failing(DaemonConnectionError{DaemonConnectionError::Kind::notConnected}),
         ExtendReply::of(ExtendReply::Kind::notConfirmed),
         {}},
        {"unreadable reply",
         failing(DaemonConnectionError{DaemonConnectionError::Kind::unreadableReply}),
         ExtendReply::of(ExtendReply::Kind::notConfirmed),
         {}},
        {"session ended", failing(DaemonError::noRunningSession), ExtendReply::of(ExtendReply::Kind::ended), {}},
        {"session replaced", failing(DaemonError::sessionChanged), ExtendReply::of(ExtendReply::Kind::changed), {}},
        {"invalid extension",
         failing(DaemonError::invalidExtension),
         ExtendReply::refused(DaemonError::invalidExtension),
         {}},
        {"would delay a schedule",
         failing(DaemonError::wouldDelaySchedule),
         ExtendReply::refused(DaemonError::wouldDelaySchedule),
         {}},
        {"daemon code this build does not know",
         failing(ErrorObject{std::string(daemonErrorDomain), 99, kUnknownDomainSentence}),
         ExtendReply::unrecognized(kUnknownDomainSentence),
         {}},
        {"transport failure",
         failing(ErrorObject{"com.example.ipc", 4, "The peer closed the connection."}),
         ExtendReply::of(ExtendReply::Kind::notConfirmed),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto probe = recorder.run(recorder.extendCalls(c.answer).extend({kSessionID, 0, 300}));
        ASSERT_TRUE(probe->value());
        EXPECT_EQ(*probe->value(), c.reply);
        EXPECT_EQ(recorder.effects, c.effects);
    }
}

// The popover's records on the live daemon client and a monitor, against a daemon that holds a start.
class PopoverWiring : public ::testing::Test {
protected:
    // Declared first, as the client, the monitor and the preferences are built on it. It starts
    // without answers, so a request is held until a test scripts one.
    testing::FakeDaemon daemon;
    DaemonSessionClient client = DaemonSessionClient::live(daemon.settings());
    std::shared_ptr<SessionMonitor> monitor = std::make_shared<SessionMonitor>(client, SessionDoorbellClient::test());
    // The monitor's dates come from this number, which tests raise by hand. It is separate from
    // `daemon.clock`, so letting a deadline pass does not change them.
    double clockSeconds = 1'000;
    SessionMonitor::Now now = [this] { return Date{clockSeconds}; };
    Preferences preferences{*daemon.mainQueue};

    // One second is enough for a request that is answered; a start that has to run out of time
    // needs `after` to reach its 20 seconds.
    template <class T>
    [[nodiscard]] T finished(boost::asio::awaitable<T> task, platform::Duration after = 1s) {
        TaskProbe<T> probe(daemon.main, std::move(task));
        daemon.clock.advance(after);
        EXPECT_TRUE(probe.ended() && probe.value());
        // After a failed expectation a default value is returned, so the test goes on without
        // dereferencing an empty one. T must therefore be default-constructible.
        return probe.value() ? *probe.value() : T{};
    }
};

TEST_F(PopoverWiring, AStartThatGoesUnansweredIsNotedUntilTheNextHealthAnswerReadsTheSessionAgain) {
    auto calls = SessionCalls::popover(client, monitor, "7", now, preferences.startedLists);
    // No answer is scripted yet, so the daemon holds the start until the deadline ends it. The
    // list passed along must not be remembered, as no session was confirmed.
    EXPECT_EQ(finished(calls.start({"example.com"}, 1'500, std::nullopt, {}, {kListA}), 20s),
              StartReply::unanswered(20s));
    EXPECT_EQ(monitor->unansweredStart(), platform::Duration(20s));
    EXPECT_EQ(preferences.stored(), std::nullopt);

    // Only from here on does the daemon answer, as if it had come back after the start went
    // unanswered.
    daemon.answers["healthCheckWithReply:"] = {encodeJsonText(DaemonHealth{"1.0", "7", 0, true, 5, true})};
    daemon.answers["currentSessionWithReply:"] = {encodeJsonText(session())};
    const auto health = finished(calls.readHealth());
    ASSERT_EQ(health.kind, DaemonHealthState::Kind::ok);
    // Reading health does not tell the monitor by itself. The caller first reports the health it
    // got and then awaits `daemonAnswered`, which clears the note and reads the session again.
    calls.daemonReported(*health.health);
    (void)finished([](SessionCalls reported) -> boost::asio::awaitable<int> {
        // Wrapped to return an int, because `finished` needs a value to hand back and this call
        // has none. The record is passed as a parameter so that it lives in the coroutine's frame.
        co_await reported.daemonAnswered();
        co_return 0;
    }(calls));
    EXPECT_EQ(monitor->unansweredStart(), std::nullopt);
    EXPECT_EQ(monitor->session(), session()) << "the session was read again";
}

TEST_F(PopoverWiring, TheHandoverMarkIsSetOnceByAnotherBuildAndClearedByOursOrByARunningSession) {
    auto calls = SessionCalls::popover(client, monitor, "7", now, preferences.startedLists);
    // The clock starts at 1000 and gains 10 after each step. The first step sets the mark to 1000
    // and the second, at 1010, keeps it. Our build clears it at 1020, so the fourth step sets a
    // new one at 1030, and the running session clears that at 1040.
    const struct Step {
        const char* name;
        std::optional<std::string> build;
        bool hasActiveSession;
        std::optional<Date> mark;
    } steps[] = {
        {"another build, idle", "6", false, Date{1'000}},
        {"no build, idle: the first date is kept", std::nullopt, false, Date{1'000}},
        {"our build", "7", false, std::nullopt},
        {"another build, idle again", "6", false, Date{1'030}},
        {"another build running a session", "6", true, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        calls.daemonReported(DaemonHealth{"1.0", step.build, 0, step.hasActiveSession, 5, true});
        EXPECT_EQ(monitor->handoverDueSince(), step.mark);
        // Moving on after every step is what makes a mark that was kept differ from one set anew.
        clockSeconds += 10;
    }

    // The refusal comes as an error in the daemon's reply this time, not from the application's
    // check of the peer, and has to end in the same `refused`.
    const testing::FakeDaemon::Answer anotherBuild{
        std::nullopt, platform::ipcError(platform::IpcErrorCode::peerRefused, "not the daemon")};
    daemon.answers["startSessionWithRequest:reply:"] = anotherBuild;
    daemon.answers["extendSessionWithRequest:reply:"] = anotherBuild;
    // The loop left the clock at 1050 and the mark cleared, so the first refused start sets it to
    // this date.
    const auto firstRefusal = Date{clockSeconds};
    // The second attempt runs at 1060 and must keep the date of the first, since the mark tells
    // how long the handover has been due.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(finished(calls.start({"example.com"}, 1'500, std::nullopt, {}, {})),
                  StartReply::of(StartReply::Kind::refused));
        EXPECT_EQ(monitor->handoverDueSince(), firstRefusal);
        clockSeconds += 10;
    }
    auto extend = ExtendCalls::popover(client, monitor, now);
    // At 1070 the extension is refused as well. Its reply says only `notConfirmed`, and the mark
    // stays at 1050, so both records share the monitor's one mark.
    EXPECT_EQ(finished(extend.extend({kSessionID, 0, 300})), ExtendReply::of(ExtendReply::Kind::notConfirmed));
    EXPECT_EQ(monitor->handoverDueSince(), firstRefusal);
}

} // namespace
} // namespace mirelund::app
