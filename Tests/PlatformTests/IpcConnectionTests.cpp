/*
 * Runs the two ends of the message protocol, Listener and Connection, against one another over a
 * real Unix socket, and checks the replies, handler calls and log lines that come out. Most tests
 * build a Harness, which records what both ends report and drives them from one manual clock, so
 * nothing is processed until a test calls runReady or advance. Where a peer must misbehave, the
 * test takes one end itself with a raw descriptor and writes encoded frames or bare bytes. The
 * harness is declared before the listener and the connections because their callbacks point into
 * it and must not outlive it. The last test swaps the manual clock for live queues, since it is
 * about two requests running at the same time.
 */
#include "Platform/Ipc/Connection.h"
#include "Platform/Ipc/Listener.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/DescriptorPassing.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirelund::platform {

using Result = std::expected<ReplyContents, IpcError>;

// Found by the test framework next to the types of the result.
void PrintTo(const Result& result, std::ostream* out) {
    // The data is cut to 40 characters because some tests carry megabytes, which would drown a
    // failure message. A reply that holds an error still prints as "reply", since the service did
    // answer; "failure" is kept for calls that got no reply.
    if (result) {
        *out << "reply {" << result->data.value_or("(none)").substr(0, 40) << ", "
             << (result->error ? result->error->description : "(no error)") << "}";
    } else {
        *out << "failure {" << result.error().code << ", " << result.error().description << "}";
    }
}

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::TempRoot;

// The three methods cover the shapes the tests need: nothing in and data out, data in and data or
// an error out, and data in with no answer. The rule-breaking cases further down are made by
// sending one of these in the shape of another.
constexpr Method kAsk{"askWithReply:", Argument::none, Answer::data};
constexpr Method kChange{"changeWithRequest:reply:", Argument::data, Answer::dataAndError};
constexpr Method kTell{"tell:", Argument::data, Answer::none};
constexpr std::array kMethods{kAsk, kChange, kTell};
constexpr Interface kInterface{"TestProtocol", kMethods};

// Wraps the error in std::unexpected, so the result compares equal to a call that was settled
// without a reply. An error sent by the service is a different thing: it sits inside ReplyContents
// in a result that has a value.
[[nodiscard]] Result failure(IpcErrorCode code, std::string description) {
    return std::unexpected(ipcError(code, std::move(description)));
}

// A peer as a check or an accept saw it, with the pid its pidfd stood for while it was open.
struct Seen {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // Stays -1 when no pid could be read for the pidfd, so a missing or closed descriptor cannot
    // compare equal to a real process.
    pid_t pidfdNames = -1;

    bool operator==(const Seen&) const = default;
};

// Has to run inside the check or accept callback, while the pidfd is open, because the pid is
// looked up through the descriptor's number. Afterwards that number could be closed or stand for
// something else.
[[nodiscard]] Seen seen(const PeerCredentials& peer) {
    Seen result{peer.pid, peer.uid, peer.gid};
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(peer.pidfd));
    for (std::string line; std::getline(info, line);) {
        // The match is anchored at the start of the line, so "NSpid:" in the same file is passed
        // over. For "Pid:" followed by a tab and 1234, substr(4) leaves the tab and the digits,
        // and stoi skips the tab and gives 1234.
        if (line.rfind("Pid:", 0) == 0) result.pidfdNames = std::stoi(line.substr(4));
    }
    return result;
}

// A service and a caller on one virtual clock, over a real socket in a temp folder. The service answers
// "askWithReply:" with "asked", "changeWithRequest:reply:" with "changed:" and the data (or an error for
// "refuse"), and notes what it is told; `serve` replaces that.
class Harness {
public:
    // Stands first because the socket path below is built from it in a member initializer, and
    // members are initialized in the order they are declared. It is also destroyed last, after the
    // requests and the clock.
    TempRoot root;
    testing::ManualClock clock;
    std::shared_ptr<testing::CaptureLogSink> sink = std::make_shared<testing::CaptureLogSink>();
    std::filesystem::path socket = *socketPath("com.example.mirelund.tests.ipc", *SystemRoot::at(root.path()));

    bool serviceAdmits = true;
    bool callerAdmits = true;
    // The two checked lists are filled before the verdict, so refused peers count as well;
    // `accepted` holds just the peers that got as far as a request handler.
    std::vector<Seen> checkedByService, checkedByCaller, accepted;
    // Labels asked for by the listener. The caller's queue is made directly from the clock and
    // does not appear here.
    std::vector<std::string> queuesMade;
    std::vector<Blob> told;
    // Requests a test keeps to answer later. Dropping one that was not answered also has an
    // effect: the caller is told that the service did not reply.
    std::vector<Request> held;
    // The listener's handler looks this member up for each request, so a test may replace it after
    // listen() and even while connections are open.
    std::function<void(Request)> serve = [this](Request request) { answer(std::move(request)); };

    // Outcomes in the order in which they were settled. The tests compare the whole vector, so a
    // call settled twice fails as surely as one that was not settled.
    std::vector<Result> replies;
    std::vector<IpcError> failures;
    int interruptions = 0;
    int invalidations = 0;

    // The order of the branches matters: "askWithReply:" carries no data, so it must be dealt with
    // before the lines that dereference request.data. With "a" the reply is "changed:a"; with
    // "refuse" it is an error and no data.
    void answer(Request request) {
        if (request.method == kAsk) return request.reply.send("asked");
        if (request.method == kTell) return told.push_back(*request.data);
        if (*request.data == "refuse") return request.reply.send(std::nullopt, IpcError{"test", 7, "refused"});
        request.reply.send("changed:" + *request.data);
    }

    [[nodiscard]] std::unique_ptr<Listener> listen() {
        // The settings are given by position: path, interface, check, accept handler, queue
        // factory, logger. The callbacks capture the harness by pointer.
        auto listener = Listener::listen({
            socket,
            kInterface,
            [this](const PeerCredentials& peer) -> std::expected<void, PeerRefusal> {
                checkedByService.push_back(seen(peer));
                if (serviceAdmits) return {};
                return std::unexpected(PeerRefusal{"not the app"});
            },
            [this](const PeerCredentials& peer) -> Listener::RequestHandler {
                // Reached once the check has admitted the peer. The handler returned here serves
                // that one connection, yet they all lead to the same `serve`.
                accepted.push_back(seen(peer));
                return [this](Request request) { serve(std::move(request)); };
            },
            [this](std::string label) {
                // The label is copied into the record first, because the next line moves it away.
                queuesMade.push_back(label);
                return clock.makeQueue(std::move(label));
            },
            Logger(sink, "tests", "service"),
        });
        // The streamed text is evaluated only when the expectation fails, so error() is not called
        // on a listener that was made. The null returned after a failure lets the function finish
        // without throwing.
        EXPECT_TRUE(listener) << listener.error().describe();
        return listener ? std::move(*listener) : nullptr;
    }

    [[nodiscard]] std::unique_ptr<Connection> connect() {
        // Makes the caller's end without opening the socket; that waits for the first message. The
        // queue comes from the same clock as the service's queues, so one runReady moves both
        // sides.
        return std::make_unique<Connection>(
            Connection::Settings{
                socket,
                kInterface,
                [this](const PeerCredentials& peer) -> std::expected<void, PeerRefusal> {
                    checkedByCaller.push_back(seen(peer));
                    if (callerAdmits) return {};
                    return std::unexpected(PeerRefusal{"not the daemon"});
                },
                [this] { ++interruptions; },
                [this] { ++invalidations; },
                Logger(sink, "tests", "caller"),
            },
            clock.makeQueue("caller"));
    }

    [[nodiscard]] Connection::ReplyHandler record() {
        // The handler writes into the harness, so a connection with calls still open has to go
        // before the harness does.
        return [this](Result result) { replies.push_back(std::move(result)); };
    }
    [[nodiscard]] Connection::FailureHandler recordFailure() {
        return [this](IpcError error) { failures.push_back(std::move(error)); };
    }
};

TEST(IpcConnection, MessagesReachTheServiceAndRepliesComeBackInOrder) {
    Harness h;
    auto listener = h.listen();
    auto connection = h.connect();
    // The four messages are handed over before the clock runs, so they are waiting together when
    // the connection opens. They mix calls and a one-way message to show that the replies still
    // keep the order of the calls.
    connection->call(kAsk, std::nullopt, 10s, h.record());
    connection->call(kChange, "a", 10s, h.record());
    connection->notify(kTell, "news", h.recordFailure());
    connection->call(kChange, "refuse", 10s, h.record());
    h.clock.runReady();
    // The refused change is a reply, not a failure: its result has a value, with no data and the
    // service's own error inside.
    EXPECT_EQ(h.replies,
              (std::vector<Result>{ReplyContents{"asked", std::nullopt}, ReplyContents{"changed:a", std::nullopt},
                                   ReplyContents{std::nullopt, IpcError{"test", 7, "refused"}}}));
    EXPECT_EQ(h.told, std::vector<Blob>{"news"});
    EXPECT_TRUE(h.failures.empty());

    // One connection, checked once on each side, each side seeing this very process.
    const Seen us{::getpid(), ::geteuid(), ::getegid(), ::getpid()};
    // Both ends live in this process, so the pid from the credentials and the pid behind the pidfd
    // must both be our own. One entry per list shows that the check is made once per connection
    // and not once per message.
    EXPECT_EQ(h.checkedByService, std::vector<Seen>{us});
    EXPECT_EQ(h.checkedByCaller, std::vector<Seen>{us});
    EXPECT_EQ(h.accepted, std::vector<Seen>{us});
    EXPECT_EQ(h.queuesMade, (std::vector<std::string>{"com.example.mirelund.tests.ipc.listener",
                                                      "com.example.mirelund.tests.ipc.connection"}));
    // Neither counter can go below zero, so a sum of zero means that both are zero.
    EXPECT_EQ(h.interruptions + h.invalidations, 0);
}

TEST(IpcConnection, AOneWayMessageGetsNoAnswerOfAnyKind) {
    Harness h;
    auto listener = h.listen();
    // A raw descriptor is used because a Connection would not show stray bytes to the test. Here
    // anything the service sent back could be read directly.
    auto caller = sockets::connectTo(h.socket);
    ASSERT_TRUE(caller);
    const auto wire = *encodeFrame({FrameKind::message, 0, "tell:", "news", std::nullopt});
    ASSERT_EQ(::write(caller->get(), wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    // Tries to reply first and then notes the message as usual, so the test shows both that the
    // reply is swallowed and that the message was still handled.
    h.serve = [&](Request request) {
        request.reply.send("an answer nobody asked for");
        h.answer(std::move(request));
    };
    h.clock.runReady();
    EXPECT_EQ(h.told, std::vector<Blob>{"news"});
    char byte = 0;
    // Relies on a descriptor that does not block. -1 with EAGAIN means that the connection is open
    // and nothing was sent; 0 would mean that the service had closed it.
    EXPECT_EQ(::read(caller->get(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

// How a call in flight ends, after the service has received it and kept it.
struct Ending {
    const char* name;
    // The listener and the connection are passed as references to their owning pointers, so that
    // an ending can destroy them.
    std::function<void(Harness&, std::unique_ptr<Listener>&, std::unique_ptr<Connection>&)> happen;
    // The one result the call must end with, whatever happens afterwards. The counters below tell
    // which of the owner's handlers ran with it.
    Result settled;
    int interruptions = 0;
    int invalidations = 0;
};

TEST(IpcConnection, EveryCallIsSettledExactlyOnce) {
    const Ending endings[] = {
        {"the reply comes in time",
         [](Harness& h, auto&, auto&) {
             // The call allows 10 s, so at 9 s the reply still wins.
             h.clock.advance(9s);
             h.held.front().reply.send("late but in time");
         },
         ReplyContents{"late but in time", std::nullopt}},
        {"the time limit passes first",
         [](Harness& h, auto&, auto&) {
             // Moving the clock to exactly 10 s fires the time limit before the reply is sent. The
             // reply that follows must be dropped and not recorded as a second result.
             h.clock.advance(10s);
             h.held.front().reply.send("too late");
         },
         failure(IpcErrorCode::timedOut, "no reply within 10000 ms")},
        {"the service goes away", [](Harness&, auto& listener, auto&) { listener.reset(); },
         failure(IpcErrorCode::interrupted, "the peer hung up"), 1, 0},
        {"the service drops the request", [](Harness& h, auto&, auto&) { h.held.clear(); },
         failure(IpcErrorCode::unanswered, "the service did not reply")},
        {"the owner invalidates the connection",
         [](Harness& h, auto&, auto& connection) {
             // The clock has to run between the two steps, so that the call is settled by the
             // invalidation before the late reply is tried.
             connection->invalidate();
             h.clock.runReady();
             h.held.front().reply.send("too late");
         },
         failure(IpcErrorCode::invalidated, "the connection was closed"), 0, 1},
        {"the owner lets the connection go", [](Harness&, auto&, auto& connection) { connection.reset(); },
         failure(IpcErrorCode::invalidated, "the connection was closed")},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        Harness h;
        auto listener = h.listen();
        auto connection = h.connect();
        // Keeps the request instead of answering it, which leaves the call open for the ending to
        // settle.
        h.serve = [&](Request request) { h.held.push_back(std::move(request)); };
        connection->call(kChange, "slow", 10s, h.record());
        h.clock.runReady();
        ASSERT_EQ(h.held.size(), 1u);
        ending.happen(h, listener, connection);
        // Past the call's time limit, and short of the service closing the connection once it is quiet.
        const auto settling = Listener::kIdleTimeLimit / 2 - 1ms;
        h.clock.advance(settling);
        // Letting go of a request that was answered, or whose call is already settled, must not
        // add an "unanswered" result. The second advance gives such a stray result the chance to
        // show. The two advances add up to the idle limit less 2 ms.
        h.held.clear();
        h.clock.advance(settling);
        EXPECT_EQ(h.replies, std::vector<Result>{ending.settled});
        // Losing the service counts as one interruption and invalidating as one invalidation.
        // Destroying the connection settles the call as invalidated too, but runs neither handler,
        // so both counts stay at zero.
        EXPECT_EQ(h.interruptions, ending.interruptions);
        EXPECT_EQ(h.invalidations, ending.invalidations);
    }
}

TEST(IpcConnection, ACallerThatFailsTheCheckIsClosedWithItsBytesUnread) {
    Harness h;
    h.serviceAdmits = false;
    auto listener = h.listen();
    auto raw = sockets::connectTo(h.socket);
    ASSERT_TRUE(raw);
    // A valid request, written before the service has run at all, so the bytes are already waiting
    // when the check refuses the peer.
    const auto wire = *encodeFrame({FrameKind::request, 1, "askWithReply:", std::nullopt, std::nullopt});
    ASSERT_EQ(::write(raw->get(), wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    auto connection = h.connect();
    connection->call(kAsk, std::nullopt, 10s, h.record());
    h.clock.runReady();

    // The kernel reports a reset, not an orderly end, exactly when the service closed with bytes unread.
    char byte = 0;
    EXPECT_EQ(::read(raw->get(), &byte, 1), -1);
    EXPECT_EQ(errno, ECONNRESET);
    // Two peers were checked, the raw one and the Connection, and both were refused. Neither got a
    // request handler or a queue, which are made for admitted peers.
    EXPECT_EQ(h.checkedByService.size(), 2u);
    EXPECT_TRUE(h.accepted.empty());
    EXPECT_EQ(h.queuesMade.size(), 1u); // the listener's own
    const auto refusal = fmt::format("refused a connection from pid {} (uid {}): not the app", ::getpid(), ::geteuid());
    EXPECT_EQ(h.sink->messages(LogLevel::error), (std::vector<std::string>{refusal, refusal}));
    // The caller sees the service end the connection.
    ASSERT_EQ(h.replies.size(), 1u);
    ASSERT_FALSE(h.replies.front());
    EXPECT_EQ(h.replies.front().error().code, static_cast<std::int64_t>(IpcErrorCode::interrupted));
    // Refusal by the service looks to the caller like a lost connection, so it is an interruption
    // and not an invalidation. Just the Connection counts here; the raw descriptor has no
    // handlers.
    EXPECT_EQ(h.interruptions, 1);
}

TEST(IpcConnection, AServiceThatFailsTheCheckGetsNothingAndTheConnectionEnds) {
    Harness h;
    h.callerAdmits = false;
    auto listener = h.listen();
    auto connection = h.connect();
    // The first message opens the connection and so meets the refusal itself. The two behind it
    // find the connection closed, which is why the first failure is peerRefused and the others are
    // invalidated.
    connection->call(kChange, "secret", 10s, h.record());
    connection->notify(kTell, "secret", h.recordFailure());
    connection->call(kAsk, std::nullopt, 10s, h.record());
    // An hour is far past the calls' 10 s limits, so a late time-out or a second attempt to
    // connect would show up in the counts below.
    h.clock.advance(1h);
    EXPECT_EQ(h.replies, (std::vector<Result>{failure(IpcErrorCode::peerRefused, "not the daemon"),
                                              failure(IpcErrorCode::invalidated, "the connection is closed")}));
    EXPECT_EQ(h.failures, std::vector<IpcError>{ipcError(IpcErrorCode::invalidated, "the connection is closed")});
    EXPECT_EQ(h.invalidations, 1);
    EXPECT_EQ(h.checkedByCaller.size(), 1u); // no second attempt
    EXPECT_TRUE(h.told.empty());
    EXPECT_TRUE(h.held.empty());
    EXPECT_EQ(h.sink->messages(LogLevel::error),
              std::vector<std::string>{fmt::format("refused the service at {} (pid {}, uid {}): not the daemon",
                                                   h.socket.native(), ::getpid(), ::geteuid())});
}

TEST(IpcConnection, ALostConnectionOpensAgainForTheNextMessage) {
    Harness h;
    // Made before anyone listens, which does no harm because the socket is not opened until the
    // first call.
    auto connection = h.connect();
    {
        auto listener = h.listen();
        connection->call(kAsk, std::nullopt, 10s, h.record());
        h.clock.runReady();
    }
    // The listener was destroyed at the end of the block; the caller notices the hang-up when its
    // queue next runs.
    h.clock.runReady();
    EXPECT_EQ(h.interruptions, 1);
    auto listener = h.listen();
    connection->call(kChange, "again", 10s, h.record());
    h.clock.runReady();
    EXPECT_EQ(h.replies, (std::vector<Result>{ReplyContents{"asked", std::nullopt},
                                              ReplyContents{"changed:again", std::nullopt}}));
    // The service is checked again on the second opening, since another process could be listening
    // at the path by then. An interruption leaves the connection usable, so there is no
    // invalidation.
    EXPECT_EQ(h.checkedByCaller.size(), 2u);
    EXPECT_EQ(h.invalidations, 0);
}

// While it holds, the service goes on with the connections it has and leaves new ones at the socket, unrefused.
TEST(IpcConnection, AHeldListenerServesItsConnectionsAndTakesNewOnesOnceItAcceptsAgain) {
    Harness h;
    auto listener = h.listen();
    auto first = h.connect();
    first->call(kAsk, std::nullopt, 10s, h.record());
    h.clock.runReady();

    // The clock runs before the second caller appears, so that the hold is in force by the time it
    // connects.
    listener->holdAccepting();
    h.clock.runReady();
    auto second = h.connect();
    second->call(kChange, "waited", 10s, h.record());
    // Issued after "waited" but answered before it. The kernel completes the second caller's
    // connect from the socket's backlog, so that caller sees no error and its message simply
    // waits.
    first->call(kChange, "held", 10s, h.record());
    h.clock.runReady();
    EXPECT_EQ(h.replies,
              (std::vector<Result>{ReplyContents{"asked", std::nullopt}, ReplyContents{"changed:held", std::nullopt}}));
    EXPECT_EQ(h.accepted.size(), 1u);

    listener->acceptAgain();
    // The waiting connection is taken with the message it already sent. The clock has not advanced
    // since the call was made, so its 10 s are untouched.
    h.clock.runReady();
    EXPECT_EQ(h.replies.size(), 3u);
    EXPECT_EQ(h.replies.back(), (Result{ReplyContents{"changed:waited", std::nullopt}}));
    EXPECT_EQ(h.accepted.size(), 2u);
    EXPECT_EQ(h.interruptions + h.invalidations, 0);
}

TEST(IpcConnection, NobodyListeningInvalidatesTheConnectionForGood) {
    Harness h;
    auto connection = h.connect();
    connection->call(kAsk, std::nullopt, 10s, h.record());
    h.clock.runReady();
    auto listener = h.listen();
    // A listener exists by now, but the failed connect has closed the connection for good. This is
    // unlike a connection that was once open and then lost, which opens again.
    connection->call(kAsk, std::nullopt, 10s, h.record());
    h.clock.runReady();
    EXPECT_EQ(h.replies, (std::vector<Result>{failure(IpcErrorCode::invalidated,
                                                      "connect " + h.socket.native() + ": No such file or directory"),
                                              failure(IpcErrorCode::invalidated, "the connection is closed")}));
    // The handler runs once although two calls failed, and the empty list below shows that the
    // second call did not even try to connect.
    EXPECT_EQ(h.invalidations, 1);
    EXPECT_TRUE(h.checkedByService.empty());
}

// Each case must fail on the caller's side, before a socket is opened. Two of them use methods
// that are not in the interface; "declared otherwise" has a known selector but another argument
// kind, so the whole declaration has to match and not just the name.
TEST(IpcConnection, ACallerRefusesToSendWhatItsInterfaceDoesNotHold) {
    struct Case {
        const char* name;
        Method method;
        std::optional<Blob> argument;
        bool oneWay;
        const char* problem;
    };
    const Case cases[] = {
        {"unknown selector",
         {"quit", Argument::none, Answer::data},
         std::nullopt,
         false,
         "\"quit\" is not a message of TestProtocol"},
        {"declared otherwise",
         {"askWithReply:", Argument::data, Answer::data},
         "x",
         false,
         "\"askWithReply:\" is not a message of TestProtocol"},
        {"one-way called", kTell, "x", false, "\"tell:\" is one-way"},
        {"answered sent one-way", kChange, "x", true, "\"changeWithRequest:reply:\" is answered"},
        {"data left out", kChange, std::nullopt, false, "\"changeWithRequest:reply:\" takes data"},
        {"data not taken", kAsk, "x", false, "\"askWithReply:\" takes no data"},
        {"over the frame limit", kChange, std::string(kMaxFrameBytes, 'x'), false,
         "a frame of 8388650 bytes is over the limit of 8388608"},
    };
    // A fresh harness per case keeps the counts and records apart. In the last case the data alone
    // is 8388608 bytes, exactly the limit; the selector and the other parts of the frame add 42,
    // which gives 8388650.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto listener = h.listen();
        auto connection = h.connect();
        if (c.oneWay) {
            // notify takes the data itself and not an optional, hence value_or. The one case that
            // comes here does have data.
            connection->notify(c.method, c.argument.value_or(""), h.recordFailure());
        } else {
            connection->call(c.method, c.argument, 10s, h.record());
        }
        h.clock.runReady();
        const auto expected = ipcError(IpcErrorCode::unsendable, c.problem);
        if (c.oneWay) {
            EXPECT_EQ(h.failures, std::vector<IpcError>{expected});
        } else {
            EXPECT_EQ(h.replies, std::vector<Result>{std::unexpected(expected)});
        }
        // No peer was checked, so the message was turned down before the connection was opened.
        EXPECT_TRUE(h.checkedByService.empty());
    }
}

TEST(IpcConnection, AServiceClosesOnACallerThatBreaksTheRules) {
    struct Case {
        const char* name;
        std::string wire;
        std::string logged;
    };
    // Encoding a frame does not test it against the interface, so these frames can say what a
    // Connection would refuse to send.
    auto wire = [](Frame frame) { return *encodeFrame(frame); };
    const Case cases[] = {
        {"unknown selector", wire({FrameKind::request, 1, "quit", std::nullopt, std::nullopt}),
         "\"quit\" is not a message of TestProtocol"},
        {"one-way message awaiting a reply", wire({FrameKind::request, 1, "tell:", "x", std::nullopt}),
         "\"tell:\" came awaiting a reply"},
        {"answered message sent one-way", wire({FrameKind::message, 0, "askWithReply:", std::nullopt, std::nullopt}),
         "\"askWithReply:\" came as one-way"},
        {"data where none is taken", wire({FrameKind::request, 1, "askWithReply:", "x", std::nullopt}),
         "\"askWithReply:\" came with data"},
        {"no data where data is taken",
         wire({FrameKind::request, 1, "changeWithRequest:reply:", std::nullopt, std::nullopt}),
         "\"changeWithRequest:reply:\" came without data"},
        {"an error in a request", wire({FrameKind::request, 1, "changeWithRequest:reply:", "x", IpcError{}}),
         "\"changeWithRequest:reply:\" came with an error"},
        {"a reply", wire({FrameKind::reply, 1, "", std::nullopt, std::nullopt}), "it sent a reply to no request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto listener = h.listen();
        auto raw = sockets::connectTo(h.socket);
        ASSERT_TRUE(raw);
        ASSERT_EQ(::write(raw->get(), c.wire.data(), c.wire.size()), static_cast<ssize_t>(c.wire.size()));
        h.clock.runReady();
        char byte = 0;
        // 0 is an orderly end: the service had read the whole frame before it closed. A peer
        // refused by the check sees a reset instead, because its bytes were left unread.
        EXPECT_EQ(::read(raw->get(), &byte, 1), 0);
        EXPECT_EQ(h.sink->messages(LogLevel::error),
                  std::vector<std::string>{fmt::format("closed the connection from pid {}: {}", ::getpid(), c.logged)});
        EXPECT_TRUE(h.told.empty());
    }
}

TEST(IpcConnection, AnOversizedFrameEndsTheConnectionWithoutWaitingForItsBody) {
    // The four bytes that open a frame give its length. Read as one unsigned number they are
    // 4294967295, and nothing follows them, so the connection must end on the claim alone.
    const auto claim = "\xff\xff\xff\xff"s;
    const auto problem = "a frame of 4294967295 bytes is over the limit of 8388608"s;
    {
        SCOPED_TRACE("from the caller");
        Harness h;
        auto listener = h.listen();
        auto raw = sockets::connectTo(h.socket);
        ASSERT_TRUE(raw);
        ASSERT_EQ(::write(raw->get(), claim.data(), claim.size()), 4);
        h.clock.runReady();
        char byte = 0;
        EXPECT_EQ(::read(raw->get(), &byte, 1), 0);
        EXPECT_EQ(h.sink->messages(LogLevel::error),
                  std::vector<std::string>{fmt::format("lost the connection from pid {}: {}", ::getpid(), problem)});
    }
    {
        SCOPED_TRACE("from the service");
        Harness h;
        // A bare listening socket plays the service. The caller can connect and send before it is
        // accepted, because the kernel queues the connection.
        auto service = sockets::listenAt(h.socket);
        ASSERT_TRUE(service);
        auto connection = h.connect();
        connection->call(kAsk, std::nullopt, 10s, h.record());
        h.clock.runReady();
        auto raw = sockets::acceptFrom(service->get());
        // The outer test is for an error from accepting, the inner one for whether a connection
        // was actually there.
        ASSERT_TRUE(raw && *raw);
        ASSERT_EQ(::write(raw->get(), claim.data(), claim.size()), 4);
        // An hour passes the call's 10 s limit as well. The single result is still "interrupted"
        // with the frame's problem, so the call was settled by the bad length and not by the
        // time-out.
        h.clock.advance(1h);
        EXPECT_EQ(h.replies, std::vector<Result>{failure(IpcErrorCode::interrupted, problem)});
        EXPECT_EQ(h.interruptions, 1);
        EXPECT_EQ(h.sink->messages(LogLevel::error),
                  std::vector<std::string>{"lost the service at " + h.socket.native() + ": " + problem});
    }
}

// About the size of a full schedule set each way, far beyond what a socket buffer holds, all on one thread.
TEST(IpcConnection, RecordsOfMegabytesCrossBothWays) {
    Harness h;
    auto listener = h.listen();
    auto connection = h.connect();
    std::string large(4 * 1024 * 1024, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats: 0, 7, 14 and
    // so on. Bytes shifted by anything but a multiple of 256 would no longer match.
    for (std::size_t index = 0; index < large.size(); ++index) large[index] = static_cast<char>(index * 7);
    connection->call(kChange, large, 10s, h.record());
    connection->call(kAsk, std::nullopt, 10s, h.record());
    // One run has to carry both directions to the end. Both sides share this thread, so a side
    // that blocked on a full buffer would stop the other from emptying it.
    h.clock.runReady();
    ASSERT_EQ(h.replies.size(), 2u);
    ASSERT_TRUE(h.replies[0]);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of four megabytes.
    EXPECT_TRUE(h.replies[0]->data == "changed:" + large);
    EXPECT_EQ(h.replies[1], Result(ReplyContents{"asked", std::nullopt}));
}

// A raw connection of the test's own: what a hostile peer holds.
[[nodiscard]] sockets::UniqueFd rawConnection(const Harness& h) {
    auto raw = sockets::connectTo(h.socket);
    // EXPECT and not ASSERT, because ASSERT returns from the function without a value, which does
    // not compile here. A failed connect gives an empty descriptor instead.
    EXPECT_TRUE(raw) << raw.error().describe();
    return raw ? std::move(*raw) : sockets::UniqueFd();
}

// Writes `bytes` while the clock lets the service read them; false once the service has closed the connection.
bool feed(Harness& h, const sockets::UniqueFd& raw, std::string_view bytes) {
    // A full buffer gives EAGAIN, and running the clock lets the service empty it before the next
    // try. True means that the kernel took all the bytes; the service may still have closed after
    // the last of them, so tests ask stillOpen as well.
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end
        // the test process.
        const auto count = ::send(raw.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && errno != EAGAIN) return false;
        if (count > 0) bytes.remove_prefix(static_cast<std::size_t>(count));
        h.clock.runReady();
    }
    return true;
}

// Open: nothing to read yet. Closed by the service: the end of the stream, or a reset when it left bytes unread.
[[nodiscard]] bool stillOpen(const sockets::UniqueFd& raw) {
    char byte = 0;
    // Reads a byte if there is one and then answers false, so it suits connections on which the
    // service has nothing to send. That is why the tests using it feed one-way messages.
    return ::recv(raw.get(), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

[[nodiscard]] std::string tellWire(const std::string& news) {
    return *encodeFrame({FrameKind::message, 0, "tell:", news, std::nullopt});
}

// The header of a frame that claims the largest body there may be.
const std::string kLargestClaim = "\x00\x80\x00\x00"s;

// A connection made by a child that takes `uid` before it connects, so that the kernel records that user as
// the peer; handed back over a socket pair. The child makes only system calls.
[[nodiscard]] sockets::UniqueFd connectionOf(uid_t uid, const std::filesystem::path& path) {
    // Filled in before the fork to keep the child to system calls. The structure starts zeroed and
    // the copy stops one byte short, so the path stays terminated.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        // The exit codes tell the steps apart: 1 for the identity, 2 for the connect, 3 for
        // handing the descriptor over.
        if (::syscall(SYS_setresgid, uid, uid, uid) != 0 || ::syscall(SYS_setresuid, uid, uid, uid) != 0) ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        ::_exit(testing::sendDescriptor(pair[1], fd) ? 0 : 3);
    }
    ::close(pair[1]);
    // Our copy of the child's end is closed by now, so if the child sends nothing, reading here
    // meets the end of the stream and does not wait.
    const sockets::UniqueFd ours(pair[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // This is the raw wait status, in which an exit code is shifted up by 8 bits: a failed
    // connect, code 2, shows as 512.
    EXPECT_EQ(status, 0) << "the child for uid " << uid << " could not connect";
    // Received after the child has exited. A descriptor in transit keeps its socket open, so the
    // connection outlives the process that made it.
    return sockets::UniqueFd(testing::receiveDescriptor(ours.get()));
}

// One user's connections past its share are refused before the check, while another user still gets in; and
// with every place taken, by users within their shares, the next is refused until one leaves.
TEST(IpcListenerLimits, ConnectionsPastAUsersShareOrTheLimitAreClosedUncheckedUntilOneLeaves) {
    if (::geteuid() != 0) GTEST_SKIP() << "connecting as other users takes root";
    Harness h;
    // The other users have to pass through the folder to reach the socket inside it.
    std::filesystem::permissions(h.root.path(), std::filesystem::perms(0755));
    auto listener = h.listen();
    std::vector<sockets::UniqueFd> ours;
    // Two more than the share, all waiting before the clock runs. They are taken in order, so the
    // first stays open, the last is closed, and two refusals are logged.
    for (std::size_t index = 0; index < Listener::kMaxConnectionsPerUser + 2; ++index) ours.push_back(rawConnection(h));
    h.clock.runReady();
    EXPECT_EQ(h.accepted.size(), Listener::kMaxConnectionsPerUser);
    EXPECT_TRUE(stillOpen(ours.front()));
    EXPECT_FALSE(stillOpen(ours.back()));
    const auto ourRefusal = fmt::format("refused a connection from pid {} (uid {}): that user has {} open already",
                                        ::getpid(), ::geteuid(), Listener::kMaxConnectionsPerUser);
    EXPECT_EQ(h.sink->messages(LogLevel::error), (std::vector<std::string>{ourRefusal, ourRefusal}));

    // Other users fill the places left, each within its share.
    std::vector<sockets::UniqueFd> theirs;
    // Whole shares are added until the limit is met, so the limit must be a multiple of the share.
    // Otherwise the last user's surplus would be refused and the later check that all of `theirs`
    // are open would fail.
    for (uid_t user = 60001; h.accepted.size() < Listener::kMaxConnections; ++user) {
        for (std::size_t index = 0; index < Listener::kMaxConnectionsPerUser; ++index) {
            theirs.push_back(connectionOf(user, h.socket));
        }
        h.clock.runReady();
    }
    EXPECT_EQ(h.accepted.size(), Listener::kMaxConnections);
    // A user with nothing open yet, so the limit on the total is what refuses it and not the
    // share.
    auto past = connectionOf(60999, h.socket);
    h.clock.runReady();
    EXPECT_FALSE(stillOpen(past));
    // Equal to the number accepted, which shows that the refused connections, ours and this last
    // one, were turned away before the check.
    EXPECT_EQ(h.checkedByService.size(), Listener::kMaxConnections);
    EXPECT_EQ(h.sink->messages(LogLevel::error).back(),
              fmt::format("refused a connection: {} are open already", Listener::kMaxConnections));
    for (const auto& connection : theirs) EXPECT_TRUE(stillOpen(connection));

    // Frees a place both in the total and in this user's share; the new connection comes from this
    // same user and needs both.
    ours.front().reset();
    h.clock.runReady();
    auto connection = h.connect();
    connection->call(kAsk, std::nullopt, 10s, h.record());
    h.clock.runReady();
    EXPECT_EQ(h.replies, (std::vector<Result>{ReplyContents{"asked", std::nullopt}}));
}

TEST(IpcListenerLimits, AFrameMustArriveWholeInTime) {
    const auto limit = Listener::kFrameTimeLimit;
    Harness h;
    auto listener = h.listen();
    auto slow = rawConnection(h);
    auto steady = rawConnection(h);
    const auto first = tellWire("first"), second = tellWire("second");
    // The steady peer sends each frame within the limit, the next one starting as the last one ends.
    ASSERT_TRUE(feed(h, slow, first.substr(0, 7)));
    ASSERT_TRUE(feed(h, steady, first.substr(0, 7)));
    h.clock.advance(limit - 1ms);
    // Ends the first frame 1 ms before its limit and starts the second in the same write. The
    // second frame's time has to start here and not at the opening of the connection.
    ASSERT_TRUE(feed(h, steady, first.substr(7) + second.substr(0, 7)));
    EXPECT_TRUE(stillOpen(slow));
    h.clock.advance(1ms);
    EXPECT_FALSE(stillOpen(slow));
    EXPECT_EQ(h.sink->messages(LogLevel::error),
              std::vector<std::string>{fmt::format("lost the connection from pid {}: a frame did not arrive whole "
                                                   "within {} s",
                                                   ::getpid(), limit / 1s)});
    // The second frame is already 1 ms old, so this brings it to the limit less 1 ms, just in time
    // for the rest of it.
    h.clock.advance(limit - 2ms);
    ASSERT_TRUE(feed(h, steady, second.substr(7)));
    EXPECT_TRUE(stillOpen(steady));
    EXPECT_EQ(h.told, (std::vector<Blob>{"first", "second"}));
}

// Held open and silent, a connection would keep its place for good. One whose request is still being
// answered, or whose frame is arriving as the limit passes, is another matter.
TEST(IpcListenerLimits, AConnectionQuietForTheIdleLimitIsClosed) {
    const auto limit = Listener::kIdleTimeLimit;
    Harness h;
    auto listener = h.listen();
    auto silent = rawConnection(h);
    auto talking = rawConnection(h);
    h.clock.advance(limit - 1s);
    // Restarts the quiet time of `talking` 1 s before `silent` reaches the limit, so the two
    // connections part ways at that point.
    ASSERT_TRUE(feed(h, talking, tellWire("still here")));
    h.clock.advance(1s - 1ms);
    EXPECT_TRUE(stillOpen(silent));
    h.clock.advance(1ms);
    EXPECT_FALSE(stillOpen(silent));
    EXPECT_TRUE(stillOpen(talking));

    // The limit passes while a frame is arriving: the frame is taken, and the quiet counted from it.
    const auto late = tellWire("just in time");
    // `talking` was last heard 1 s before the limit; with that second counted, this makes it quiet
    // for the limit less 1 ms. The first part of the frame arrives then, and the next millisecond
    // takes it past the limit with the frame unfinished.
    h.clock.advance(limit - 1s - 1ms);
    ASSERT_TRUE(feed(h, talking, late.substr(0, 7)));
    h.clock.advance(1ms);
    ASSERT_TRUE(feed(h, talking, late.substr(7)));
    EXPECT_EQ(h.told, (std::vector<Blob>{"still here", "just in time"}));
    h.clock.advance(limit);
    EXPECT_FALSE(stillOpen(talking));
    EXPECT_TRUE(h.sink->messages(LogLevel::error).empty()) << "closing a quiet connection is no error";

    // A request answered after the limit keeps its connection until then; the caller connects again later.
    h.serve = [&](Request request) { h.held.push_back(std::move(request)); };
    auto connection = h.connect();
    // The call may take twice the idle limit, so its own time-out cannot be what ends it or the
    // connection here.
    connection->call(kAsk, std::nullopt, 2 * limit, h.record());
    h.clock.advance(limit + 1s);
    ASSERT_EQ(h.held.size(), 1u);
    h.held.front().reply.send("slow");
    h.held.clear();
    // The quiet is counted from the answer and not from the request, which came a limit and a
    // second earlier. One millisecond short of the limit the connection is still there.
    h.clock.advance(limit - 1ms);
    EXPECT_EQ(h.interruptions, 0);
    h.clock.advance(1ms);
    EXPECT_EQ(h.interruptions, 1);
    // Puts the answering handler back, since the next call is expected to get its "asked" at once,
    // over a connection opened anew.
    h.serve = [&](Request request) { h.answer(std::move(request)); };
    connection->call(kAsk, std::nullopt, 10s, h.record());
    h.clock.runReady();
    EXPECT_EQ(h.replies,
              (std::vector<Result>{ReplyContents{"slow", std::nullopt}, ReplyContents{"asked", std::nullopt}}));
}

// A process that shares the checked peer's socket — here a child forked with it — is not the peer the check
// saw: its bytes end the connection unread, whether they came before the check or after.
TEST(IpcListenerLimits, BytesWrittenByAnotherProcessOnTheSocketEndTheConnectionUnread) {
    for (const bool beforeTheCheck : {true, false}) {
        SCOPED_TRACE(beforeTheCheck ? "before the check" : "after the check");
        Harness h;
        auto listener = h.listen();
        auto raw = rawConnection(h);
        // In the "after" case feeding a message makes the service accept, check and read. In the
        // "before" case the clock has not run, so the connection is still waiting at the socket.
        if (!beforeTheCheck) {
            ASSERT_TRUE(feed(h, raw, tellWire("mine")));
            ASSERT_EQ(h.told, std::vector<Blob>{"mine"});
        }
        const auto theirs = tellWire("theirs");
        const pid_t holder = ::fork();
        // The child leaves through _exit, so it runs none of the destructors or test code it
        // inherited.
        if (holder == 0) ::_exit(::write(raw.get(), theirs.data(), theirs.size()) == ssize_t(theirs.size()) ? 0 : 1);
        int status = 0;
        // Waiting for the child makes sure that its bytes are in the socket before the service
        // looks.
        ASSERT_EQ(::waitpid(holder, &status, 0), holder);
        ASSERT_EQ(status, 0);
        h.clock.runReady();
        EXPECT_FALSE(stillOpen(raw));
        // The check passes in both cases, because this process is the one that connected. It is
        // the sender of the bytes that gives the other process away.
        EXPECT_EQ(h.accepted.size(), 1u);
        EXPECT_EQ(h.told, beforeTheCheck ? std::vector<Blob>{} : std::vector<Blob>{"mine"});
        EXPECT_EQ(h.sink->messages(LogLevel::error),
                  std::vector<std::string>{fmt::format("lost the connection from pid {}: bytes came from pid {}, not "
                                                       "from pid {} that was checked",
                                                       ::getpid(), holder, ::getpid())});
    }
}

TEST(IpcListenerLimits, DescriptorsSentAlongEndTheConnectionUnread) {
    Harness h;
    auto listener = h.listen();
    auto raw = rawConnection(h);
    auto wire = tellWire("with a descriptor");
    const int sent = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The descriptor travels with a well-formed message, so the message would be noted if its
    // bytes were read. /dev/null serves because what the descriptor refers to plays no part.
    ASSERT_TRUE(testing::sendDescriptor(raw.get(), sent, wire));
    ::close(sent);
    h.clock.runReady();
    EXPECT_FALSE(stillOpen(raw));
    EXPECT_TRUE(h.told.empty());
    EXPECT_EQ(
        h.sink->messages(LogLevel::error),
        std::vector<std::string>{fmt::format("lost the connection from pid {}: it sent descriptors", ::getpid())});
}

TEST(IpcListenerLimits, UnfinishedFramesShareABudgetThatSmallRequestsNeverWaitFor) {
    Harness h;
    auto listener = h.listen();
    std::vector<sockets::UniqueFd> holders;
    // Each holds a frame all but one byte of the largest, and together they fill the budget.
    for (std::size_t held = 0; held + kMaxFrameBytes <= Listener::kMaxHeldBytes; held += kMaxFrameBytes) {
        holders.push_back(rawConnection(h));
        // With one byte missing the frame cannot be handed on, so its bytes stay held. The clock
        // is not advanced, so the frame time limit does not clear them away.
        ASSERT_TRUE(feed(h, holders.back(), kLargestClaim + std::string(kMaxFrameBytes - 1, 'x')));
    }
    auto extra = rawConnection(h);
    (void)feed(h, extra, kLargestClaim + std::string(1024 * 1024, 'x'));
    // The result of the feed above is ignored because the service may close midway or after the
    // last byte. What counts is that the newcomer is closed and the holders are left alone.
    EXPECT_FALSE(stillOpen(extra));
    for (const auto& holder : holders) EXPECT_TRUE(stillOpen(holder));
    const auto errors = h.sink->messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].ends_with(
        fmt::format("would take the connections over the {} bytes they may hold", Listener::kMaxHeldBytes)))
        << errors[0];

    // Within its own allowance a request still gets through, and a holder that leaves makes room.
    auto connection = h.connect();
    // 32 KiB sent while the budget is still taken up by the holders.
    connection->call(kChange, std::string(32 * 1024, 'c'), 10s, h.record());
    h.clock.runReady();
    ASSERT_EQ(h.replies.size(), 1u);
    EXPECT_TRUE(h.replies[0]);
    holders.front().reset();
    h.clock.runReady();
    auto next = rawConnection(h);
    // The same claim and the same megabyte that ended `extra` are accepted once a holder has gone.
    ASSERT_TRUE(feed(h, next, kLargestClaim + std::string(1024 * 1024, 'x')));
    EXPECT_TRUE(stillOpen(next));
}

// Takes every descriptor this process may open, and gives them back when it goes.
class DescriptorsRunOut {
public:
    // The limit is lowered first so that few descriptors are needed to reach it. If the highest in
    // use is 20, the limit becomes 21, which allows numbers 0 to 20, and the loop then fills the
    // gaps below. The hard limit is kept, so the soft one can be raised again.
    DescriptorsRunOut() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        const rlimit tight{static_cast<rlim_t>(highest) + 1, saved_.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.emplace_back(fd);
    }
    ~DescriptorsRunOut() {
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<sockets::UniqueFd> taken_;
};

TEST(IpcListenerLimits, RunningOutOfDescriptorsRefusesWaitingConnectionsWithoutSpinning) {
    Harness h;
    auto listener = h.listen();
    std::vector<sockets::UniqueFd> raws;
    // Opened while descriptors can still be had. The service's ends are yet to be accepted, and
    // that is the step that will lack one.
    for (int index = 0; index < 8; ++index) raws.push_back(rawConnection(h));
    {
        // Lives for this block alone, so the descriptors are back before the checks and before the
        // new connection further down.
        DescriptorsRunOut runOut;
        // Would not return if the listener kept finding the same connections waiting.
        h.clock.runReady();
    }
    for (const auto& raw : raws) EXPECT_FALSE(stillOpen(raw));
    EXPECT_TRUE(h.accepted.empty());
    const std::string refusal = "refused a connection: out of descriptors";
    // Eight connections are refused but a limited number of lines is written. The 3 reported below
    // as not logged are the rest, so 5 were logged before the limit set in.
    EXPECT_EQ(h.sink->messages(LogLevel::error), std::vector<std::string>(Listener::kLoggedRefusals, refusal));
    h.clock.advance(Listener::kRefusalLogInterval);
    EXPECT_EQ(h.sink->messages(LogLevel::error).back(), "3 more such lines in the last 60 s were not logged");

    // The listener must have come through the shortage in working order, so an ordinary call has
    // to succeed again.
    auto connection = h.connect();
    connection->call(kAsk, std::nullopt, 10s, h.record());
    h.clock.runReady();
    EXPECT_EQ(h.replies, (std::vector<Result>{ReplyContents{"asked", std::nullopt}}));
}

// Live queues: a request that waits for another connection's request can only finish if the two run on
// queues of their own.
TEST(IpcLive, EachConnectionIsServedOnItsOwnQueue) {
    TempRoot root;
    auto sink = std::make_shared<testing::CaptureLogSink>();
    const auto socket = root / "service";
    std::promise<void> secondArrived;
    // A shared future, because the handler lambda that waits on it could be run by more than one
    // connection.
    auto second = secondArrived.get_future().share();
    auto admit = [](const PeerCredentials&) -> std::expected<void, PeerRefusal> { return {}; };
    auto listener = Listener::listen({
        socket,
        kInterface,
        admit,
        [&](const PeerCredentials&) -> Listener::RequestHandler {
            return [&](Request request) {
                if (request.method == kAsk) {
                    // A promise can be set once, which holds because a single "askWithReply:" is
                    // sent in this test.
                    secondArrived.set_value();
                    return request.reply.send("second");
                }
                // Blocks the first connection's queue on purpose. If both were served on one
                // queue, the other request could not run and this would give up after 10 s. That
                // is shorter than the caller's 20 s, so the test would see "blocked" and not a
                // time-out. If the other request came first, the wait ends at once.
                const bool waited = second.wait_for(10s) == std::future_status::ready;
                request.reply.send(waited ? "first" : "blocked");
            };
        },
        [](std::string label) { return std::make_unique<LiveSerialQueue>(std::move(label)); },
        Logger(sink, "tests", "service"),
    });
    ASSERT_TRUE(listener);
    auto open = [&] {
        return std::make_unique<Connection>(
            Connection::Settings{socket, kInterface, admit, [] {}, [] {}, Logger(sink, "tests", "caller")},
            std::make_unique<LiveSerialQueue>("caller"));
    };
    auto first = open();
    auto other = open();
    std::promise<Result> firstReply, secondReply;
    auto firstSettled = firstReply.get_future();
    auto secondSettled = secondReply.get_future();
    first->call(kChange, "x", 20s, [&](Result result) { firstReply.set_value(std::move(result)); });
    other->call(kAsk, std::nullopt, 20s, [&](Result result) { secondReply.set_value(std::move(result)); });
    // The waits are bounded so that a call that is not settled fails the test and does not hang
    // it.
    ASSERT_EQ(firstSettled.wait_for(20s), std::future_status::ready);
    ASSERT_EQ(secondSettled.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(firstSettled.get(), Result(ReplyContents{"first", std::nullopt}));
    EXPECT_EQ(secondSettled.get(), Result(ReplyContents{"second", std::nullopt}));
    EXPECT_TRUE(sink->messages().empty());
}

} // namespace
} // namespace mirelund::platform
