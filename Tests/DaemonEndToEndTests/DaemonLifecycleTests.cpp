// The whole daemon as its program wires it, over a sandbox root and real sockets, but on a virtual clock: its
// exits come after a minute of quiet or at a handover, which the program itself would take real time to show.
// Ending the process is recorded instead of done.

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "DaemonEndToEndTests/UserLocks.h"
#include "DaemonCore/ToolTable.h"
#include "DaemonService/MirelundDaemonMain.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DaemonHealth.h"
#include "MirelundCore/DaemonRequests.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/ScheduleSet.h"
#include "MirelundCore/ServiceProtocols.h"
#include "MirelundCore/SessionState.h"
#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Power/SuspendGapDetector.h"
#include "Platform/Testing/ManualPowerNotices.h"
#include "Platform/Runtime/LiveSerialQueue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <utility>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::LogLevel;

// Wall clock and continuous clock, both moving with the virtual clock.
class VirtualTimeSource final : public TimeSource {
public:
    explicit VirtualTimeSource(const platform::testing::ManualClock& clock) : clock_(clock) {}

    [[nodiscard]] Date wallClock() const override { return Date{kStart.sinceReferenceDate + elapsed()}; }
    [[nodiscard]] Date bootTime() const override { return Date{kStart.sinceReferenceDate - kUp}; }
    [[nodiscard]] std::string bootID() const override { return "BOOT-A"; }
    [[nodiscard]] double continuous() const override { return kUp + elapsed(); }

private:
    // Wednesday 2026-12-16 12:00 UTC.
    static constexpr Date kStart{819'115'200};
    static constexpr double kUp = 1'000;

    [[nodiscard]] double elapsed() const { return std::chrono::duration<double>(clock_.now()).count(); }

    const platform::testing::ManualClock& clock_;
};

// Reads files as the live checker does; every peer passes, and the running test program satisfies the
// daemon's requirement or not, as the test says.
class FileChecker final : public platform::CodeChecker {
public:
    [[nodiscard]] std::expected<void, platform::CodeCheckError>
    checkPeer(const platform::PeerCredentials&, const platform::CodeRequirement&) const override {
        return {};
    }
    [[nodiscard]] std::expected<void, platform::CodeCheckError>
    checkFile(const fs::path& path, const platform::CodeRequirement& requirement) const override {
        return live_.checkFile(path, requirement);
    }
    [[nodiscard]] std::expected<void, platform::CodeCheckError>
    checkSelf(const platform::CodeRequirement&) const override {
        if (selfSatisfies) return {};
        return std::unexpected(platform::CodeCheckError{platform::CodeCheckProblem::replaced, "deleted"});
    }

    bool selfSatisfies = true;

private:
    platform::LiveCodeChecker live_;
};

// Every line goes to the capture; `onLine`, when set, hears it next, on the thread that logged it.
class TappedSink final : public platform::LogSink {
public:
    explicit TappedSink(std::shared_ptr<platform::testing::CaptureLogSink> capture) : capture_(std::move(capture)) {}
    void write(const platform::LogRecord& record) override {
        capture_->write(record);
        if (onLine) onLine(record.message);
    }

    std::function<void(const std::string&)> onLine;

private:
    std::shared_ptr<platform::testing::CaptureLogSink> capture_;
};

class DaemonLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = installation.whyNotRunnable()) GTEST_SKIP() << *why;
    }

    void startDaemon() {
        daemon = std::make_unique<MirelundDaemonMain>(DaemonEnvironment{
            .root = platform::SystemRoot::at(installation.root()).value(),
            .clock = time,
            .makeQueue = [this](std::string label) { return makeQueue(std::move(label)); },
            .makeConnectionQueue = [this](std::string label) { return makeQueue(std::move(label)); },
            .makePowerNotices = [this](platform::SerialQueue& queue) -> std::unique_ptr<platform::PowerNotices> {
                if (!detectsSuspensions) return std::make_unique<platform::testing::ManualPowerNotices>();
                // The boot clock runs ahead of the virtual clock by the time the test says the system slept.
                return std::make_unique<platform::SuspendGapDetector>(
                    queue, [this]() -> std::expected<platform::ClockReadings, platform::PowerError> {
                        return platform::ClockReadings{clock.now() + slept, clock.now()};
                    });
            },
            .codeChecker = checker,
            .executable =
                ReplacementCheck::Executable{installation.daemon(), ReplacementCheck::identity(installation.daemon()),
                                             ReplacementCheck::digest(installation.daemon())},
            .runTool =
                [this](const BoundedProcess::Invocation& invocation) {
                    tools.push_back(fmt::format("{} {}", invocation.executable, fmt::join(invocation.arguments, " ")));
                    if (packetFilter && invocation.executable == PfctlPacketFilter::tool)
                        return packetFilter(invocation);
                    return BoundedProcess::Result{BoundedProcess::Result::couldNotStart, "not here"};
                },
            .resolve = [](const std::string&) { return std::set<std::string>{}; },
            .sleep = [](double) {},
            .exitProcess = [this] { exitedAt.push_back(elapsed()); },
            .handOver = [this](const fs::path& successor) -> std::expected<void, std::string> {
                EXPECT_EQ(successor, installation.daemon());
                handedOverAt.push_back(elapsed());
                return {};
            },
            .bundle = {"1.0.0", "1"},
            .logSink = tappedSink,
        });
        ASSERT_TRUE(daemon->run());
        clock.runReady();
    }

    [[nodiscard]] double elapsed() const { return std::chrono::duration<double>(clock.now()).count(); }

    // Advances until the daemon has exited or handed over, or `limit` seconds have passed in all.
    void runUntilExitOr(double limit) {
        while (exitedAt.empty() && handedOverAt.empty() && elapsed() < limit) clock.advance(1s);
    }

    // One request of the control interface, answered without the clock moving.
    std::optional<platform::Blob> ask(const platform::Method& method, std::optional<platform::Blob> argument = {}) {
        std::optional<platform::Blob> data;
        bool replied = false;
        client.call(method, std::move(argument), 10s, [&](auto reply) {
            replied = true;
            if (reply) data = reply->data;
        });
        for (int turn = 0; !replied && turn < 10'000; ++turn) clock.runReady();
        EXPECT_TRUE(replied) << method.selector;
        return data;
    }

    [[nodiscard]] bool logged(std::string_view line) const {
        const auto lines = sink->messages(LogLevel::notice);
        return std::ranges::find(lines, line) != lines.end();
    }

    Installation installation;
    platform::testing::ManualClock clock;
    VirtualTimeSource time{clock};
    FileChecker checker;
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    std::shared_ptr<TappedSink> tappedSink = std::make_shared<TappedSink>(sink);
    // Connections served on threads of their own, so that a request can land while a tick is under way.
    // A test whose client talks over a live connection needs the listener and its connections on live queues.
    [[nodiscard]] std::unique_ptr<platform::SerialQueue> makeQueue(std::string label) {
        if (liveConnections && (label.ends_with(".listener") || label.ends_with(".connection"))) {
            return std::make_unique<platform::LiveSerialQueue>(std::move(label));
        }
        return clock.makeQueue(std::move(label));
    }

    bool liveConnections = false;
    bool detectsSuspensions = false;
    std::chrono::nanoseconds slept{0};
    std::vector<std::string> tools;
    // Runs the packet filter's invocations when set; the tools are absent otherwise.
    BoundedProcess::Runner packetFilter;
    std::vector<double> exitedAt;
    std::vector<double> handedOverAt;
    std::unique_ptr<MirelundDaemonMain> daemon;
    // A client of the control interface that trusts whoever serves its socket.
    [[nodiscard]] platform::Connection::Settings clientSettings() const {
        return {
            .socketPath = platform::socketPath(DaemonIdentity::machServiceName,
                                               platform::SystemRoot::at(installation.root()).value())
                              .value(),
            .interface = MirelundDaemonProtocol::interface,
            .checkPeer = [](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> {
                return {};
            },
            .log = {sink, "tests", "client"},
        };
    }
    platform::Connection client{clientSettings(), clock.makeQueue("client")};
};

TEST_F(DaemonLifecycleTest, ExitsAfterAMinuteWithoutRequestsWhenThereIsNothingToKeepItUp) {
    startDaemon();
    clock.advance(15s);
    EXPECT_TRUE(logged("staying up: session=false stuck=false schedules=false sinceLastRequest=15s"));

    clock.advance(25s);
    ASSERT_TRUE(ask(MirelundDaemonProtocol::healthCheck)); // at 40 s
    runUntilExitOr(300);
    ASSERT_EQ(exitedAt.size(), 1u);
    EXPECT_EQ(exitedAt[0], 105) << "the first tick a minute after the request";
    EXPECT_TRUE(logged("staying up: session=false stuck=false schedules=false sinceLastRequest=50s"));
    EXPECT_FALSE(logged("staying up: session=false stuck=false schedules=false sinceLastRequest=65s"));
    EXPECT_TRUE(logged("idle for 60s with no session — exiting; launchd starts us again on the next message"));
}

TEST_F(DaemonLifecycleTest, ASessionOrASchedulesFileKeepsItUp) {
    startDaemon();
    const auto start = encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 120});
    ASSERT_TRUE(ask(MirelundDaemonProtocol::startSession, start));
    ASSERT_TRUE(ask(MirelundDaemonProtocol::saveSchedules, encodeJsonText(std::vector{pausedSchedule()})));
    runUntilExitOr(600);
    EXPECT_TRUE(exitedAt.empty());
    EXPECT_FALSE(installation.hosts().contains("BEGIN MIRELUND")) << "the session ended by itself";
    const auto lines = sink->messages(LogLevel::notice);
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.starts_with("staying up: session=false stuck=false schedules=true sinceLastRequest=");
    }));
}

// With a session running, the daemon wakes for its ticks and nothing else: no timer but the ticker's is
// pending between them. A suspension is noticed at the first tick after it, which ticks again at once.
TEST_F(DaemonLifecycleTest, ASessionAtRestSetsNoTimerBetweenItsTicks) {
    detectsSuspensions = true;
    startDaemon();
    const auto start = encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 600});
    ASSERT_TRUE(ask(MirelundDaemonProtocol::startSession, start));
    clock.advance(1s); // the start's own writes are heard and verified

    const auto timersBesideTheTicker = [this] {
        std::vector<std::string> labels;
        for (const auto& timer : clock.pendingTimers()) {
            if (!timer.label.ends_with(".ticker")) labels.push_back(timer.label);
        }
        return labels;
    };
    for (int tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        clock.advance(15s);
        clock.advance(1ms); // the tick's write is heard
        EXPECT_EQ(timersBesideTheTicker(), std::vector<std::string>{});
    }

    slept = std::chrono::minutes(5);
    clock.runReady();
    EXPECT_FALSE(logged("woke: ticking now")) << "noticed without a tick";
    clock.advance(15s);
    EXPECT_TRUE(logged("woke: ticking now"));
}

// Every tick of a session rings while a user holds locks on both doorbells' counters, which anyone may open.
TEST_F(DaemonLifecycleTest, ASessionEndsByItselfWhileAUserLocksTheDoorbells) {
    fs::permissions(installation.root(), fs::perms(0755)); // as the real root is
    startDaemon();
    const auto root = platform::SystemRoot::at(installation.root()).value();
    UserLocks locks({
        {platform::doorbellPath(FilterIdentity::rulesChangedNotification(), root).value(), LOCK_EX},
        {platform::doorbellPath(DaemonIdentity::sessionChangedNotification, root).value(), LOCK_SH},
    });
    auto session = std::async(std::launch::async, [this] {
        const auto start = encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 120});
        const bool started = ask(MirelundDaemonProtocol::startSession, start).has_value();
        clock.advance(150s);
        return started;
    });
    // Bounds a hang only: a ring that waited for the user's lock would never end.
    EXPECT_TRUE(session.wait_for(20s) == std::future_status::ready) << "the daemon waited for the user's lock";
    locks.release(); // lets a stalled daemon go on, so that the test can end
    EXPECT_TRUE(session.get());
    EXPECT_FALSE(installation.hosts().contains("BEGIN MIRELUND")) << "the session ended by itself";
}

// An update put another daemon at our path after the process started and before its first tick.
TEST_F(DaemonLifecycleTest, HandsOverToAValidatedReplacementOnceNoRequestIsUnderWay) {
    const struct {
        const char* name;
        bool selfSatisfies;
        double exitAt;
        std::vector<std::string> lines;
    } cases[] = {
        {"clients can still reach it: it waits for 5 quiet seconds",
         true,
         30,
         {"this daemon still meets the requirement its clients pin — it waits for a quiet moment before handing over",
          "another daemon is at our path — handing over; launchd starts it on the next message, or at once if a "
          "schedule exists"}},
        {"no client can reach it: it goes at once",
         false,
         15,
         {"this daemon no longer meets the requirement its clients pin — no client can hear it, so it does not wait "
          "for a quiet moment",
          "handing over without waiting for a quiet moment: no client can hear this daemon",
          "another daemon is at our path — handing over; launchd starts it on the next message, or at once if a "
          "schedule exists"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        checker.selfSatisfies = c.selfSatisfies;
        const double started = elapsed();
        startDaemon();
        installation.installAnotherBuild();

        clock.advance(13s);
        (void)ask(MirelundDaemonProtocol::currentSession);
        runUntilExitOr(elapsed() + 60);
        EXPECT_TRUE(exitedAt.empty());
        ASSERT_EQ(handedOverAt.size(), 1u);
        EXPECT_EQ(handedOverAt[0] - started, c.exitAt);
        EXPECT_TRUE(logged(
            fmt::format("another daemon is at {} and satisfies our requirement", installation.daemon().string())));
        for (const auto& line : c.lines) EXPECT_TRUE(logged(line)) << line;

        daemon.reset();
        handedOverAt.clear();
        sink->clear();
    }
}

// A start that lands after the idle exit was decided on, but before the process ends, must not leave its block
// without a daemon, nor cut off the client that sent it: that client's next request goes on the same connection.
TEST_F(DaemonLifecycleTest, AStartLandingWhileTheIdleExitIsDecidedKeepsTheDaemonUp) {
    liveConnections = true;
    // Set on the client's queue before the reply that follows a loss, or along with the failure of a request
    // that was sent into it.
    std::atomic<bool> cutOff = false;
    auto liveSettings = clientSettings();
    liveSettings.onInterrupted = [&cutOff] { cutOff = true; };
    platform::Connection liveClient(std::move(liveSettings),
                                    std::make_unique<platform::LiveSerialQueue>("live client"));
    const auto askLive = [&](const platform::Method& method, std::optional<platform::Blob> argument = {}) {
        auto answered = std::make_shared<std::promise<std::optional<platform::Blob>>>();
        auto answer = answered->get_future();
        liveClient.call(method, std::move(argument), 10s,
                        [answered](auto reply) { answered->set_value(reply ? reply->data : std::nullopt); });
        // A bound on a request that is served at once; reaching it is the failure.
        if (answer.wait_for(kSafetyBound) != std::future_status::ready) return std::optional<platform::Blob>{};
        return answer.get();
    };
    std::atomic<bool> landed = false;
    tappedSink->onLine = [&](const std::string& line) {
        if (!line.starts_with("idle for 60s with no session") || landed.exchange(true)) return;
        const auto start = encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 600});
        EXPECT_TRUE(askLive(MirelundDaemonProtocol::startSession, start));
    };
    startDaemon();
    runUntilExitOr(75);
    tappedSink->onLine = nullptr;

    ASSERT_TRUE(landed);
    EXPECT_TRUE(exitedAt.empty()) << "exited with a session in force";
    EXPECT_TRUE(logged("idle exit called off: a request came in while it was decided — serving again"));
    const auto current = askLive(MirelundDaemonProtocol::currentSession);
    ASSERT_TRUE(current) << "it serves the session again";
    EXPECT_FALSE(cutOff) << "the client that kept it up lost its connection";
    EXPECT_TRUE(decodeJsonText<SessionState>(*current));
    EXPECT_TRUE(installation.hosts().contains("127.0.0.1\texample.com\n")) << installation.hosts();
}

// The daemon listens for the application before its launch has settled the stored session; a request that
// comes meanwhile waits for that, and is answered with the session resumed, never with the empty state before.
TEST_F(DaemonLifecycleTest, ARequestDuringTheLaunchIsAnsweredWithTheSessionItResumes) {
    liveConnections = true;
    const auto liveClient = [this] {
        return std::make_unique<platform::Connection>(clientSettings(),
                                                      std::make_unique<platform::LiveSerialQueue>("live client"));
    };
    const auto call = [](platform::Connection& connection, const platform::Method& method,
                         std::optional<platform::Blob> argument = {}) {
        auto answered = std::make_shared<std::promise<std::optional<platform::Blob>>>();
        connection.call(method, std::move(argument), 10s,
                        [answered](auto reply) { answered->set_value(reply ? reply->data : std::nullopt); });
        return answered->get_future();
    };
    startDaemon();
    std::optional<SessionState> started;
    {
        auto starter = liveClient();
        auto reply = call(*starter, MirelundDaemonProtocol::startSession,
                          encodeJsonText(StartSessionRequest{.domains = {"example.com"}, .duration = 600}));
        ASSERT_EQ(reply.wait_for(kSafetyBound), std::future_status::ready);
        auto decoded = decodeJsonText<SessionState>(reply.get().value_or("{}"));
        ASSERT_TRUE(decoded) << decoded.error().describe();
        started = *decoded;
    }
    daemon.reset();

    auto asker = liveClient();
    std::promise<void> accepted;
    auto acceptedFuture = accepted.get_future();
    std::atomic<bool> sent = false;
    std::future<std::optional<platform::Blob>> asked;
    tappedSink->onLine = [&](const std::string& line) {
        if (line.starts_with("accepted connection")) accepted.set_value();
        if (line != "listening on com.example.mirelund.daemon" || sent.exchange(true)) return;
        // On the daemon's start-up thread, which goes on to settle the session once the request is in.
        asked = call(*asker, MirelundDaemonProtocol::currentSession);
        EXPECT_EQ(acceptedFuture.wait_for(kSafetyBound), std::future_status::ready); // bounds a hang only
    };
    startDaemon();
    ASSERT_TRUE(sent);
    ASSERT_EQ(asked.wait_for(kSafetyBound), std::future_status::ready);
    tappedSink->onLine = nullptr;
    const auto answer = asked.get();
    ASSERT_TRUE(answer) << "answered as if no session ran";
    const auto resumed = decodeJsonText<SessionState>(*answer);
    ASSERT_TRUE(resumed) << resumed.error().describe();
    EXPECT_EQ(resumed->id, started->id);
}

// The daemon's sockets could not be made at start (a file where their folder belongs), or their folder was
// removed later: either way the next tick makes them again.
TEST_F(DaemonLifecycleTest, ListensAgainAtTheNextTickWhenItsSocketsAreGone) {
    const auto sockets =
        platform::socketPath(DaemonIdentity::machServiceName, platform::SystemRoot::at(installation.root()).value())
            .value()
            .parent_path();
    fs::create_directories(sockets.parent_path());
    platform::testing::writeFile(sockets, "in the way");
    startDaemon();
    EXPECT_TRUE(std::ranges::any_of(sink->messages(LogLevel::error), [](const std::string& line) {
        return line.starts_with("could not serve the app: ");
    }));
    fs::remove(sockets);
    clock.advance(15s);
    ASSERT_TRUE(ask(MirelundDaemonProtocol::healthCheck)) << "served after the first tick";

    fs::remove_all(sockets);
    clock.advance(15s);
    ASSERT_TRUE(ask(MirelundDaemonProtocol::healthCheck)) << "served again after the next tick";
}

// Only listings run: nothing was resolved for the break, so no cut is loaded into the machine's packet filter.
TEST_F(DaemonLifecycleTest, FindsBreakCutsReadyWhenABreakBeginsWhereNftablesAnswers) {
    const auto listed = BoundedProcess::run({.executable = "/usr/sbin/nft", .arguments = {"list", "tables"}});
    if (listed.status != 0) GTEST_SKIP() << "nftables does not answer here: " << listed.output;
    packetFilter = ToolTable(installation.daemon().parent_path()).runner(BoundedProcess::run);
    startDaemon();
    const auto start = encodeJsonText(
        StartSessionRequest{.domains = {"example.com"}, .duration = 300, .breaks = BreakPattern{60, 60}});
    ASSERT_TRUE(ask(MirelundDaemonProtocol::startSession, start));
    EXPECT_FALSE(decodeJsonText<DaemonHealth>(*ask(MirelundDaemonProtocol::healthCheck))->breakCut);

    clock.advance(61s);
    EXPECT_EQ(decodeJsonText<DaemonHealth>(*ask(MirelundDaemonProtocol::healthCheck))->breakCut, BreakCutStatus::ready);
    EXPECT_TRUE(std::ranges::all_of(tools, [](const std::string& run) {
        return !run.starts_with("/sbin/pfctl") || run.contains(" -s ");
    })) << fmt::format("{}", fmt::join(tools, "\n"));
}

TEST_F(DaemonLifecycleTest, AStuckBlockAtLaunchStillServesButVouchesForNoBlock) {
    // A hosts file too large to read: the launch reconcile cannot tell whether a block is there.
    platform::testing::writeSparseFile(installation.hostsFile(), defaultReadLimit + 1);
    startDaemon();
    const auto faults = sink->messages(LogLevel::fault);
    EXPECT_TRUE(std::ranges::any_of(faults, [](const std::string& line) {
        return line.starts_with("launch reconcile FAILED — a block may be stuck; trying again at every tick: ");
    }));
    EXPECT_TRUE(logged("rang the filter's doorbell"));

    const auto health = decodeJsonText<DaemonHealth>(ask(MirelundDaemonProtocol::healthCheck).value_or("{}"));
    ASSERT_TRUE(health) << health.error().describe();
    EXPECT_FALSE(health->canManageBlock);
    runUntilExitOr(300);
    EXPECT_TRUE(exitedAt.empty()) << "a stuck daemon never exits";
}

// Careless root left the state folder open, even a user's, and that user dropped a file of their own into it.
class OpenStateFolderTest : public DaemonLifecycleTest {
protected:
    void SetUp() override {
        DaemonLifecycleTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "only root can leave files to another user";
    }

    void dropAsUser(const std::string& name, const std::string& content) {
        fs::create_directories(support);
        platform::testing::writeFile(support / name, content, 0644);
        ASSERT_EQ(::chown((support / name).c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(support.c_str(), 0777), 0);
        ASSERT_EQ(::chown(support.c_str(), 65534, 65534), 0);
    }

    void expectFolderTakenBack() {
        const auto folder = platform::testing::statusOf(support);
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(folder.st_uid, 0u);
    }

    const fs::path support = installation.root() / "var/lib/com.example.mirelund.daemon";
};

TEST_F(OpenStateFolderTest, ASessionAUserDroppedIsABlockTheDaemonCannotVouchFor) {
    const SessionState forged{
        .schemaVersion = SessionState::currentSchemaVersion,
        .id = Uuid::random(),
        .domains = {"forged.example"},
        .totalDuration = 3'600,
        .consumed = 0,
        .lastTick = {Date{819'115'200}, Date{819'114'200}, 1'000, "BOOT-A"},
        .startedAt = Date{819'115'200},
    };
    dropAsUser("session.json", encodeJsonText(forged));
    startDaemon();
    expectFolderTakenBack();
    EXPECT_FALSE(installation.hosts().contains("forged.example"));
    const auto health = decodeJsonText<DaemonHealth>(ask(MirelundDaemonProtocol::healthCheck).value_or("{}"));
    ASSERT_TRUE(health) << health.error().describe();
    EXPECT_FALSE(health->canManageBlock);
}

TEST_F(OpenStateFolderTest, SchedulesAUserDroppedAreMovedAside) {
    dropAsUser("schedules.json", encodeJsonText(ScheduleSet{.schedules = {pausedSchedule()}}));
    startDaemon();
    clock.advance(15s); // a tick, which looks at the schedules
    expectFolderTakenBack();
    EXPECT_TRUE(fs::exists(support / "schedules.json.broken"));
    EXPECT_FALSE(fs::exists(support / "schedules.json"));
}

} // namespace
} // namespace mirelund::daemon::testing
