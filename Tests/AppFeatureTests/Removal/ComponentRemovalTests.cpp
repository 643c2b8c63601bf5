/*
 * Drives the removal of the background component through a client whose outside operations are
 * replaced by scripts. Reading gathers a snapshot of status, daemon health, session and hosts
 * file; removing unregisters the component, polls until the daemon is gone, checks the hosts file,
 * and registers the component again if anything is wrong. The scripts log each call by name, so
 * the tests compare the order of operations as well as the result. Most tests finish without real
 * time passing; one measures the pauses on a virtual clock, and the last runs the blocking
 * operations on real threads.
 */
#include "AppFeature/Removal/ComponentRemovalClient.h"
#include "AppFeatureTests/Removal/LiveTasks.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirelund::app {
namespace {

using boost::asio::awaitable;
using ScriptedRegistration = ComponentRemoval::Registration;
using ScriptedStatus = DaemonInstallationStatus::Kind;

// Gives the error in the wider request type that a DaemonResult holds, so that a case can wrap it
// in std::unexpected directly.
[[nodiscard]] DaemonRequestError scriptedConnectionFailure(DaemonConnectionError::Kind kind) {
    return DaemonConnectionError{kind, {}};
}

// A component removal whose every outside call is scripted and recorded in order.
struct ScriptedComponent {
    DaemonInstallationStatus status{ScriptedStatus::enabled, ""};
    // Starts empty, so a test whose path reaches the health check has to fill it first.
    std::deque<DaemonResult<DaemonHealth>> health; // the last one repeats
    DaemonResult<std::optional<SessionState>> session = std::optional<SessionState>{};
    std::deque<HostsBlock> hosts{HostsBlock::absent}; // the last one repeats
    ScriptedRegistration unregistered = DaemonInstallationStatus{};
    ScriptedRegistration registered = DaemonInstallationStatus{ScriptedStatus::enabled, ""};
    bool pauseCompletes = true;
    std::vector<std::string> calls;

    // Hands out the script's entries in order and then keeps giving the last. With {answer, gone}
    // the calls yield answer, gone, gone and so on, which lets one entry stand for a daemon that
    // never changes. The script must not be empty, since front() on an empty deque is undefined.
    template <class T>
    static T next(std::deque<T>& script) {
        auto value = script.front();
        if (script.size() > 1) script.pop_front();
        return value;
    }

    // The operations capture this, so the scripted component must stay where it is and outlive the
    // client made from it. They read the fields when called, not when the client is built. The
    // blocking runner is left empty, and the tests that leave it so still see each operation
    // called.
    [[nodiscard]] ComponentRemovalClient client() {
        return {
            .installationStatus =
                [this] {
                    calls.emplace_back("status");
                    return status;
                },
            .healthCheck = [this]() -> awaitable<DaemonResult<DaemonHealth>> {
                calls.emplace_back("health");
                co_return next(health);
            },
            .currentSession = [this]() -> awaitable<DaemonResult<std::optional<SessionState>>> {
                calls.emplace_back("session");
                co_return session;
            },
            .readHosts =
                [this] {
                    calls.emplace_back("hosts");
                    return next(hosts);
                },
            .unregister =
                [this] {
                    calls.emplace_back("unregister");
                    return unregistered;
                },
            .register_ =
                [this] {
                    calls.emplace_back("register");
                    return registered;
                },
            .pause = [this](platform::Duration length) -> awaitable<bool> {
                // Logs the length in milliseconds, so the expected calls pin the duration as well
                // as the place of each pause: half a second is "pause 500".
                calls.emplace_back(
                    "pause " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()));
                // Returns at once without sleeping. False stands for a pause that was cut short.
                co_return pauseCompletes;
            },
            .runBlocking = {},
        };
    }
};

// Writes out a polling loop as a flat list: the given calls repeated, then the closing ones once.
// Two calls repeated 19 times with two more at the end make 40 entries.
[[nodiscard]] std::vector<std::string> repeatedCalls(std::vector<std::string> calls, int times,
                                                     std::vector<std::string> more = {}) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), calls.begin(), calls.end());
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Each case pairs the snapshot with the calls that produced it. Without an enabled component the
// daemon is never asked, and without a health answer the session isn't asked for. That is why
// several cases script a running session that must not turn up in their snapshot. A failed session
// read leaves the session empty but doesn't spoil the rest.
TEST(ComponentRemovalRead, AsksTheDaemonOnlyWhileTheComponentIsEnabledAndReadsTheHostsFileLast) {
    platform::testing::TestRegistry registry;
    const DaemonHealth answer{.version = "1.0", .build = "7", .canManageBlock = true};
    SessionState running;
    running.totalDuration = 600;
    struct Case {
        const char* name;
        DaemonInstallationStatus status;
        DaemonResult<DaemonHealth> health;
        DaemonResult<std::optional<SessionState>> session;
        RemovalSnapshot snapshot;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"awaiting approval",
         {ScriptedStatus::requiresApproval, ""},
         answer,
         std::optional<SessionState>{running},
         {{ScriptedStatus::requiresApproval, ""}, {}, std::nullopt, HostsBlock::absent},
         {"status", "hosts"}},
        {"an answer and a session",
         {ScriptedStatus::enabled, ""},
         answer,
         std::optional<SessionState>{running},
         {{ScriptedStatus::enabled, ""}, DaemonHealthState::ok(answer), running, HostsBlock::absent},
         {"status", "health", "session", "hosts"}},
        {"an answer, the session read failing",
         {ScriptedStatus::enabled, ""},
         answer,
         std::unexpected(scriptedConnectionFailure(DaemonConnectionError::Kind::emptyReply)),
         {{ScriptedStatus::enabled, ""}, DaemonHealthState::ok(answer), std::nullopt, HostsBlock::absent},
         {"status", "health", "session", "hosts"}},
        {"a health check that times out",
         {ScriptedStatus::enabled, ""},
         std::unexpected(DaemonRequestError(DaemonConnectionError::timedOut(std::chrono::seconds(10)))),
         std::optional<SessionState>{running},
         {{ScriptedStatus::enabled, ""},
          DaemonHealthState::unreachable(DaemonConnectionError::timedOut(std::chrono::seconds(10)).description()),
          std::nullopt,
          HostsBlock::absent},
         {"status", "health", "hosts"}},
        {"a daemon of another signature",
         {ScriptedStatus::enabled, ""},
         std::unexpected(scriptedConnectionFailure(DaemonConnectionError::Kind::refused)),
         std::optional<SessionState>{running},
         {{ScriptedStatus::enabled, ""}, DaemonHealthState::refused(), std::nullopt, HostsBlock::absent},
         {"status", "health", "hosts"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A single health entry is enough, as reading asks once. The hosts script keeps its
        // default of no block, so the snapshots differ only by what the daemon did.
        ScriptedComponent scripted{.status = c.status, .health = {c.health}, .session = c.session};
        const auto client = scripted.client();
        EXPECT_EQ(registry.onMain(client.read()), c.snapshot);
        EXPECT_EQ(scripted.calls, c.calls);
    }
}

// Follows the case where the daemon never goes away after a successful unregistration. The wait
// gives up after the twentieth check, with no pause after that one, and registers the component
// again so that it isn't left half removed. The hosts file isn't read on this path, because a
// daemon that still runs could change it afterwards.
TEST(ComponentRemovalRemove, ChecksTwentyTimesWithNineteenPausesBeforeItPutsTheComponentBack) {
    platform::testing::TestRegistry registry;
    const DaemonHealth answer{.version = "1.0", .build = "7", .canManageBlock = true};
    const auto refused = scriptedConnectionFailure(DaemonConnectionError::Kind::refused);
    // The nineteen pairs of check and pause are followed by the twentieth check and the
    // registration. With the leading "unregister" added below, the whole log has 41 entries.
    const auto waited = repeatedCalls({"health", "pause 500"}, 19, {"health", "register"});
    struct Case {
        const char* name;
        DaemonResult<DaemonHealth> health;
        bool pauseCompletes;
    };
    // A refused connection counts as still running, just like an answer: something is there to
    // refuse. A pause that is cut short doesn't end the wait early either, so all three cases log
    // the same calls.
    const Case cases[] = {
        {"it keeps answering", answer, true},
        {"it keeps refusing the connection", std::unexpected(refused), true},
        {"every pause is cut short", answer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedComponent scripted{.health = {c.health}, .pauseCompletes = c.pauseCompletes};
        const auto client = scripted.client();
        const auto removal = registry.onMain(client.remove());
        EXPECT_EQ(removal, ComponentRemoval::putBack(PutBackReason::stillRunning,
                                                     DaemonInstallationStatus{ScriptedStatus::enabled, ""}));
        EXPECT_EQ(scripted.calls, repeatedCalls({"unregister"}, 1, waited));
        EXPECT_EQ(removal.sentence(),
                  "The background component didn't stop when it was removed. Mirelund set it up again. "
                  "Restart your Mac, then try again.");
    }
}

// Covers what follows once a check finds no connection. Only an absent block ends in a plain
// removal; a block that is present, or a file that can't be read, brings the component back,
// because nothing else would be there to clear a block. The reason and the result of registering
// again are both kept in the removal, and together they choose the sentence.
TEST(ComponentRemovalRemove, VerifiesTheHostsFileOnceTheDaemonHasGone) {
    platform::testing::TestRegistry registry;
    const DaemonHealth answer{.version = "1.0", .build = "7", .canManageBlock = true};
    const auto gone = std::unexpected(scriptedConnectionFailure(DaemonConnectionError::Kind::notConnected));
    const auto enabled = ScriptedRegistration(DaemonInstallationStatus{ScriptedStatus::enabled, ""});
    const auto approval = ScriptedRegistration(DaemonInstallationStatus{ScriptedStatus::requiresApproval, ""});
    const auto failed = ScriptedRegistration(std::unexpected(RegistrationFailure::other("d", 3, "no")));
    const auto notRegistered = ScriptedRegistration(DaemonInstallationStatus{ScriptedStatus::notRegistered, ""});
    // Shared by two endings: registering that fails outright, and registering that succeeds but
    // still reports the component as not registered. For the user both mean that the component is
    // not back.
    constexpr const char* kAgain =
        "Mirelund couldn't set it up again. Open Mirelund from the menu bar and set the background "
        "component up again: it clears any block once its session's time is up.";
    struct Case {
        const char* name;
        std::deque<DaemonResult<DaemonHealth>> health;
        HostsBlock hosts;
        ScriptedRegistration registered;
        ComponentRemoval removal;
        std::optional<std::string> sentence;
        std::vector<std::string> calls;
    };
    // In the second case the first check gets an answer, so one pause follows; the next check
    // finds the daemon gone and the hosts file is read at once. "register" is missing from the
    // calls of the two clean removals and comes exactly once, last, in the others, so a failed
    // registration isn't tried again.
    const Case cases[] = {
        {"gone at once, no block",
         {gone},
         HostsBlock::absent,
         enabled,
         ComponentRemoval::removed(),
         std::nullopt,
         {"unregister", "health", "hosts"}},
        {"gone at the second check",
         {answer, gone},
         HostsBlock::absent,
         enabled,
         ComponentRemoval::removed(),
         std::nullopt,
         {"unregister", "health", "pause 500", "health", "hosts"}},
        {"a block appeared",
         {gone},
         HostsBlock::present,
         enabled,
         ComponentRemoval::putBack(PutBackReason::blockAppeared, enabled),
         "A session started just as the background component was being removed. Mirelund set it up again, and the "
         "session runs to its end, which the menu bar shows.",
         {"unregister", "health", "hosts", "register"}},
        {"the hosts file unreadable",
         {gone},
         HostsBlock::unreadable,
         enabled,
         ComponentRemoval::putBack(PutBackReason::hostsUnreadable, enabled),
         "Mirelund couldn't check /etc/hosts after removing the background component. Mirelund set it up again.",
         {"unregister", "health", "hosts", "register"}},
        {"set up again awaiting approval",
         {gone},
         HostsBlock::present,
         approval,
         ComponentRemoval::putBack(PutBackReason::blockAppeared, approval),
         "A session started just as the background component was being removed. Mirelund set it up again, and it needs "
         "your approval in System Settings \u2192 General \u2192 Login Items & Extensions.",
         {"unregister", "health", "hosts", "register"}},
        {"not set up again",
         {gone},
         HostsBlock::unreadable,
         failed,
         ComponentRemoval::putBack(PutBackReason::hostsUnreadable, failed),
         std::string("Mirelund couldn't check /etc/hosts after removing the background component. ") + kAgain,
         {"unregister", "health", "hosts", "register"}},
        {"set up again but not registered",
         {gone},
         HostsBlock::present,
         notRegistered,
         ComponentRemoval::putBack(PutBackReason::blockAppeared, notRegistered),
         std::string("A session started just as the background component was being removed. ") + kAgain,
         {"unregister", "health", "hosts", "register"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedComponent scripted{.health = c.health, .hosts = {c.hosts}, .registered = c.registered};
        const auto client = scripted.client();
        const auto removal = registry.onMain(client.remove());
        EXPECT_EQ(removal, c.removal);
        EXPECT_EQ(removal.sentence(), c.sentence);
        EXPECT_EQ(scripted.calls, c.calls);
    }
}

// A failed unregistration ends the removal there. The component is still registered, so there is
// nothing to wait for, verify or put back, and the failure's own text goes into the sentence.
TEST(ComponentRemovalRemove, ARefusedUnregistrationChangesNothing) {
    platform::testing::TestRegistry registry;
    const struct {
        RegistrationFailure failure;
        const char* sentence;
    } cases[] = {
        {RegistrationFailure::permissionDenied("An administrator did not approve the change."),
         "The background component couldn't be removed: macOS refused: An administrator did not approve the change."},
        {RegistrationFailure::other("com.example.mirelund.services", 1, "remove x: busy"),
         "The background component couldn't be removed: remove x: busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        // The health script stays empty, which is sound only because this path must stop before
        // the first check.
        ScriptedComponent scripted{.unregistered = std::unexpected(c.failure)};
        const auto client = scripted.client();
        const auto removal = registry.onMain(client.remove());
        EXPECT_EQ(removal, ComponentRemoval::notRemoved(c.failure));
        EXPECT_EQ(removal.sentence(), c.sentence);
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"unregister"});
    }
}

// Measures the wait itself, which the scripted pauses can't do because they return at once. Here
// the pause sleeps on the registry's queue, and the test moves the clock by hand.
TEST(ComponentRemovalRemove, PausesHalfASecondBetweenChecksOnTheVirtualClock) {
    platform::testing::TestRegistry registry;
    const auto values = registry.values(platform::DependencyContext::test);
    // Starts from a client whose operations report an issue when called, then replaces the ones
    // that removal may use. The empty issue list at the end shows that it called none of the
    // others.
    auto client = ComponentRemovalClient::unimplemented(values.issueReporter());
    int checks = 0;
    // Unregistering and registering give the same default status, so the expected result below
    // carries that status too.
    client.unregister = [] { return ScriptedRegistration(DaemonInstallationStatus{}); };
    client.register_ = client.unregister;
    client.readHosts = [] { return HostsBlock::absent; };
    // Answers each time, so the daemon never seems to go and the wait runs its full length.
    client.healthCheck = [&checks]() -> awaitable<DaemonResult<DaemonHealth>> {
        ++checks;
        co_return DaemonHealth{};
    };
    client.pause = [&registry](platform::Duration length) -> awaitable<bool> {
        co_await registry.main.sleep(length);
        co_return true;
    };
    platform::testing::TaskProbe<ComponentRemoval> probe(registry.main, client.remove());
    // Runs what is ready without moving the clock: the first check comes straight after
    // unregistering, with no pause before it.
    registry.clock.runReady();
    EXPECT_EQ(checks, 1);
    registry.clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(checks, 2) << "one check per half second";
    // 9000 ms hold 18 more pauses of 500 ms, which takes the count from 2 to 20. Together with the
    // first advance that is 9.5 seconds, or 19 pauses, and the task ends at the twentieth check
    // without needing a further advance.
    registry.clock.advance(std::chrono::milliseconds(9'000));
    EXPECT_EQ(checks, 20);
    ASSERT_TRUE(probe.value());
    EXPECT_EQ(*probe.value(), ComponentRemoval::putBack(PutBackReason::stillRunning, DaemonInstallationStatus{}));
    EXPECT_TRUE(registry.issues().empty());
}

// The operations sent to a thread of their own by the running application's own runner, while the task awaits
// them on a live queue, through every path that calls one.
TEST(ComponentRemovalOnThreads, RunsEachBlockingOperationOffTheTasksQueueAndResumesWithItsAnswer) {
    platform::testing::TestRegistry registry;
    // Only the runner is taken from the live client. The operations it runs remain the scripted
    // ones, so the test doesn't touch the real registration or hosts file.
    const auto live = ComponentRemovalClient::liveValue(registry.values(platform::DependencyContext::test));
    const auto gone = std::unexpected(scriptedConnectionFailure(DaemonConnectionError::Kind::notConnected));
    const auto enabled = ScriptedRegistration(DaemonInstallationStatus{ScriptedStatus::enabled, ""});
    removalTesting::LiveTasks tasks;
    // One script serves both tasks in turn: the read takes absent, then the removal takes present
    // and so has to register again. That brings the registering operation onto a thread as well.
    ScriptedComponent scripted{.health = {gone}, .hosts = {HostsBlock::absent, HostsBlock::present}};
    auto client = scripted.client();
    client.runBlocking = live.runBlocking;
    bool onTheQueue = false;
    // Wraps the scripted operation to note where it runs. The init capture copies the old one
    // first; calling client.installationStatus from inside would call the wrapper itself without
    // end.
    client.installationStatus = [&, status = client.installationStatus] {
        onTheQueue = tasks.queue.isCurrent();
        return status();
    };

    EXPECT_EQ(tasks.run(client.read()).hosts, HostsBlock::absent);
    // False is also the starting value, so this counts only together with the "status" entry in
    // the log below, which proves that the wrapper ran.
    EXPECT_FALSE(onTheQueue);
    EXPECT_EQ(tasks.run(client.remove()), ComponentRemoval::putBack(PutBackReason::blockAppeared, enabled));
    // The log has no lock. It relies on the task awaiting each operation before it starts the
    // next, even when they run on different threads.
    EXPECT_EQ(scripted.calls,
              (std::vector<std::string>{"status", "health", "hosts", "unregister", "health", "hosts", "register"}));
}

} // namespace
} // namespace mirelund::app
