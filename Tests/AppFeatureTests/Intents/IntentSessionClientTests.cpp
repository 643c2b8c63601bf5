// The intent session client's flows over a recording record of operations: what is read and called, in which
// order, and how each outcome leaves.

#include "AppFeature/Intents/IntentSessionClient.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeatureTests/Intents/IntentWorld.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirelund::app::testing {
namespace {

using namespace std::chrono_literals;
using StartAnswer = DaemonResult<std::optional<SessionState>>;

// Drives the client's flows with every operation replaced by one that writes its name into `calls`
// and returns a value the test can set. Tests change the fields first, then build a client and run
// one flow to its end through onMain. They compare both the outcome and the order of calls. The
// operations read the fields when they run, so a change also reaches a client that is already
// built. Members are declared in the order they depend on each other: the queue comes from the
// clock, and `main` and `shared` refer to the queue.
class IntentClientWorld : public ::testing::Test {
protected:
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues shared{domain, *queue,
                                  platform::Logger(std::make_shared<platform::testing::CaptureLogSink>(), "t", "p")};

    std::vector<std::string> calls;
    DaemonInstallationStatus status{DaemonInstallationStatus::Kind::enabled, {}};
    DaemonResult<DaemonHealth> health = *intentHealth().health;
    // Handed out from the front. The last one stays and is repeated, so a single entry answers any
    // number of reads, and the deque must not be empty.
    std::deque<SessionRead> reads{noSessionRead()};
    StartAnswer startAnswer = runningSession(1800, 0, socialList().domains);
    IntentStart::Readings readings = intentReadings();

    IntentSessionClient client() {
        // The operations that return an awaitable note their name when the flow awaits them, not
        // when it creates them, because such a coroutine starts suspended. `calls` thus shows the
        // order in which they really ran.
        return {
            .installationStatus = [this] { return note("installationStatus"), status; },
            .healthCheck = [this]() -> boost::asio::awaitable<DaemonResult<DaemonHealth>> {
                note("healthCheck");
                co_return health;
            },
            .daemonReported = [this](const DaemonHealth&) { note("daemonReported"); },
            .daemonAnswered = [this]() -> boost::asio::awaitable<void> {
                note("daemonAnswered");
                co_return;
            },
            .daemonRefused = [this] { note("daemonRefused"); },
            .readSession = [this]() -> boost::asio::awaitable<SessionRead> {
                note("readSession");
                auto read = reads.front();
                if (reads.size() > 1) reads.pop_front();
                co_return read;
            },
            .readings = [this] { return note("readings"), readings; },
            .startSession = [this](std::vector<std::string>, double duration, std::optional<BreakPattern>,
                                   std::vector<AppRule>) -> DaemonSessionClient::SessionAnswer {
                // The duration is in seconds and cut to whole ones, so half an hour is noted as
                // "startSession 1800".
                note("startSession " + std::to_string(static_cast<int>(duration)));
                co_return startAnswer;
            },
            .adopt = [this](const SessionState&) { note("adopt"); },
            .startWentUnanswered =
                [this](platform::Duration after) {
                    note("startWentUnanswered " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(after).count()));
                },
            .startedLists = [this] { return StartedListsPreference(shared, startedListsPreference); },
        };
    }

    // Notes the question before answering it, which places it among the other calls and lets a
    // test check its wording.
    IntentSessionClient::Confirm confirming(bool goesAhead) {
        return [this, goesAhead](std::string question) -> boost::asio::awaitable<std::expected<void, IntentDeclined>> {
            note("confirm: " + question);
            if (goesAhead) co_return std::expected<void, IntentDeclined>{};
            co_return std::unexpected(IntentDeclined{"no"});
        };
    }

    template <class T>
    T onMain(boost::asio::awaitable<T> task) {
        // Tests often pass a flow of a temporary client. The client lives until the end of that
        // full expression, and the flow is run within it.
        platform::testing::TaskProbe<T> probe(main, std::move(task));
        clock.runReady();
        // The clock is not advanced, so a flow that waits for time to pass ends up here and fails
        // the test.
        if (!probe.value()) throw std::logic_error("the flow did not end");
        return *probe.value();
    }

    void note(std::string call) { calls.push_back(std::move(call)); }
};

// What a start looks at before it puts its question to the person.
const std::vector<std::string> kFirstLook{"installationStatus", "healthCheck", "daemonReported",
                                          "daemonAnswered",     "readSession", "readings"};
// What a start looks at again before it starts anything. The installation status and the session
// are not read a second time.
const std::vector<std::string> kSecondLook{"healthCheck", "daemonReported", "daemonAnswered", "readings"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(IntentClientWorld, AnIncompleteRequestIsRefusedWithoutAskingTheDaemon) {
    // With the last field false, a missing list is not filled in, although the duration of 900
    // seconds is there.
    auto refused = onMain(client().start({{}, 900, false}, confirming(true)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<IntentRefused>(refused.error()).sentence, "Which list should Mirelund block?");
    // The readings alone are enough to find the request incomplete.
    EXPECT_EQ(calls, std::vector<std::string>{"readings"});
}

TEST_F(IntentClientWorld, NothingIsAskedOfADaemonThatIsNotInstalled) {
    status = {DaemonInstallationStatus::Kind::notRegistered, {}};
    // With the last field true, the missing list and duration are no reason to refuse, so the flow
    // gets as far as the installation check.
    auto refused = onMain(client().start({{}, std::nullopt, true}, confirming(true)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<IntentRefused>(refused.error()).refusal, IntentStart::Refusal::notInstalled(status));
    EXPECT_EQ(calls, (std::vector<std::string>{"installationStatus", "readings"}));
    // Cleared so that the calls of timeLeft can be compared by themselves. It stops at the status
    // and does not even take the readings.
    calls.clear();
    EXPECT_EQ(onMain(client().timeLeft()), std::unexpected(TimeLeft::CannotTell::notInstalled));
    EXPECT_EQ(calls, std::vector<std::string>{"installationStatus"});
}

TEST_F(IntentClientWorld, AsksAfterTheFirstLookAndStartsAfterTheSecond) {
    auto started = onMain(client().start({{}, std::nullopt, true}, confirming(true)));
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, "Blocking \u201CSocial\u201D for 30 minutes, until about 15:45. It can't be stopped early.");
    // The question stands between the two looks, so time the person takes over it passes before
    // the second. Only after that look does the start go out, with 1800 for the 30 minutes in the
    // question, and the returned session is adopted last.
    EXPECT_EQ(calls, joined({kFirstLook,
                             {"confirm: Block \u201CSocial\u201D for 30 minutes? That's 12 sites, and it can't be "
                              "stopped early."},
                             kSecondLook,
                             {"startSession 1800", "adopt"}}));
    // Read back through a separate Shared on the same store, so this checks what was stored and
    // not what the client holds.
    const auto remembered = platform::Shared(shared, startedListsPreference).get();
    ASSERT_TRUE(remembered);
    EXPECT_EQ(StartedLists::parse(*remembered)->listIDs, std::vector<Uuid>{socialList().id})
        << "as any start remembers";
}

TEST_F(IntentClientWorld, ADeclinedQuestionStartsNothing) {
    auto declined = onMain(client().start({{}, std::nullopt, true}, confirming(false)));
    ASSERT_FALSE(declined);
    EXPECT_TRUE(std::holds_alternative<IntentDeclined>(declined.error()));
    // rfind with position 0 tests for a prefix. The question being the last call means that
    // neither a second look nor a start followed it.
    EXPECT_EQ(calls.back().rfind("confirm: ", 0), 0u);
}

TEST_F(IntentClientWorld, ReadsEachReplyIntoItsRefusal) {
    struct Case {
        const char* name;
        StartAnswer answer;
        // The first entry serves the look before the start, the second a read after it. In the
        // first case that turns a reply without a state into a started session.
        std::deque<SessionRead> reads;
        std::optional<std::string> sentence; // nothing: started
        // Tells apart how each reply is followed up: by another read, by a report that the start
        // went unanswered or was refused, or by nothing after the start itself.
        const char* lastCall;
    };
    const Case cases[] = {
        {"no state, then found running",
         std::optional<SessionState>(),
         {noSessionRead(), runningRead()},
         std::nullopt,
         "readSession"},
        {"no state, then none",
         std::optional<SessionState>(),
         {noSessionRead()},
         "Mirelund couldn't confirm that the session started. If it did, it shows in the menu bar.",
         "readSession"},
        {"the 20 s wait ran out",
         std::unexpected(DaemonRequestError(DaemonConnectionError::timedOut(20s))),
         {noSessionRead()},
         "The background component didn't answer within 20 seconds, so nothing was confirmed. If a session started "
         "anyway, it shows in the menu bar.",
         "startWentUnanswered 20"},
        {"another build answered",
         std::unexpected(DaemonRequestError(DaemonConnectionError{DaemonConnectionError::Kind::refused})),
         {noSessionRead()},
         "The background component that answered is from another version of Mirelund, so nothing was confirmed. If "
         "a session started anyway, it shows in the menu bar.",
         "daemonRefused"},
        {"the filter is wanted",
         std::unexpected(DaemonRequestError(DaemonError::filterNeededForApps)),
         {noSessionRead()},
         "Blocking apps needs Mirelund\u2019s network filter, and it isn\u2019t on.",
         "startSession 900"},
        {"the daemon refused",
         std::unexpected(DaemonRequestError(DaemonError::sessionAlreadyActive)),
         {noSessionRead()},
         "A session is already running. It cannot be ended early.",
         "startSession 900"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the calls, the answer and the reads are set anew each
        // time.
        calls.clear();
        startAnswer = c.answer;
        reads = c.reads;
        auto outcome = onMain(client().start({{socialList().id}, 900, false}, confirming(true)));
        // A success becomes an empty optional, matching a case without a sentence. A declined
        // question would make std::get throw and fail the test.
        EXPECT_EQ(outcome ? std::nullopt : std::optional(std::get<IntentRefused>(outcome.error()).sentence),
                  c.sentence);
        EXPECT_EQ(calls.back(), c.lastCall);
    }
}

TEST_F(IntentClientWorld, AWidgetStartReachingItsDeadlineIsTooLate) {
    WidgetPress::Armed press;
    press.setup.lists = {{socialList().id, "Social", "", ""}};
    press.setup.duration = 1800;
    // Returns the same digest whatever the lists are. It equals the one in the press, so only the
    // deadline decides the outcome.
    const auto digest = [](std::span<const Blocklist>) { return std::string("d"); };
    press.setup.digest = "d";
    // A deadline equal to the present moment already counts as reached.
    auto late = onMain(client().start(press, kIntentNow, digest));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().sentence, "That took too long, so nothing started. Press Start again.");
    // Both looks are made, with no question between them, and the deadline stops the flow before
    // startSession.
    EXPECT_EQ(calls, joined({kFirstLook, kSecondLook}));
    calls.clear();
    // With the deadline 0.001 later, the same press goes all the way through.
    EXPECT_TRUE(onMain(client().start(press, kIntentNow + 0.001, digest)));
    EXPECT_EQ(calls.back(), "adopt");
}

TEST_F(IntentClientWorld, TellsTheTimeLeftAfterOneLook) {
    reads = {runningRead(runningSession(1800, 600, socialList().domains))};
    // 600 seconds, which the answer gives as 10 minutes.
    readings.remaining = 600;
    auto answer = onMain(client().timeLeft());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->minutes, 10);
    // The same calls as a start's first look, with nothing after them.
    EXPECT_EQ(calls, (std::vector<std::string>{"installationStatus", "healthCheck", "daemonReported", "daemonAnswered",
                                               "readSession", "readings"}));
}

} // namespace
} // namespace mirelund::app::testing
