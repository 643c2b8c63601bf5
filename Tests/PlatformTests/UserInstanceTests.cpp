// The application's control socket: its lines, the one instance it makes, and the peers it refuses, served on the
// virtual clock with raw clients; and the client that a second launch, the keeper and the relocator use.

#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceChannel.h"
#include "Platform/Instance/InstanceClient.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using RequestKind = ControlRequest::Kind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- the lines ----

TEST(ControlLines, RequestsAndAnswersRoundTrip) {
    const ControlRequest requests[] = {
        {RequestKind::open, {}},
        {RequestKind::openLink, "mirelund://start?list=9F1C&minutes=25"},
        {RequestKind::isRunning, {}},
        {RequestKind::comeForward, {}},
    };
    for (const auto& request : requests) {
        auto line = encodeControlRequest(request);
        SCOPED_TRACE(line);
        ASSERT_TRUE(line.ends_with('\n'));
        // The newline ends a request on the socket and isn't part of what the decoder takes, so it
        // is cut off before decoding.
        line.pop_back();
        EXPECT_EQ(decodeControlRequest(line), request);
    }
    // The match ignores case, but the link is handed on as it was written.
    EXPECT_EQ(decodeControlRequest("link MireLund:open"), (ControlRequest{RequestKind::openLink, "MireLund:open"}))
        << "a scheme is matched whatever its case";
    EXPECT_EQ(encodeControlAnswer(4321), "ok 4321\n");
    EXPECT_EQ(decodeControlAnswer("ok 4321"), 4321);
}

TEST(ControlLines, RefusesAnythingElseWithItsReason) {
    struct Refused {
        const char* name;
        std::string line;
        const char* reason;
    };
    const Refused cases[] = {
        {"empty", "", "unknown request \"\""},
        {"unknown word", "quit", "unknown request \"quit\""},
        {"binary", std::string("\x01\xff", 2), "not a request"},
        {"word with an argument", "open now", "\"open\" takes nothing after it"},
        {"word with a trailing space", "running ", "\"running\" takes nothing after it"},
        {"link without one", "link", "a link request without its link"},
        {"empty link", "link ", "a link of another scheme"},
        {"scheme alone", "link mirelund:", "a link of another scheme"},
        {"other scheme", "link https://example.com", "a link of another scheme"},
        {"scheme as a suffix", "link xmirelund:open", "a link of another scheme"},
        {"space in the link", "link mirelund:open now", "a link that is not printable ASCII"},
        {"carriage return", "link mirelund:open\r", "a link that is not printable ASCII"},
        {"not ASCII", "link mirelund:\xc3\xa9", "a link that is not printable ASCII"},
        {"link too long", "link mirelund:" + std::string(ControlRequest::kMaxLinkBytes, 'a'),
         "a link of more than 2048 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeControlRequest(c.line);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().reason, c.reason);
    }
    // "mirelund:" is 9 bytes, so 2039 more make exactly 2048. The "link too long" row adds the
    // full bound after the scheme and arrives at 2057.
    EXPECT_TRUE(decodeControlRequest("link mirelund:" + std::string(ControlRequest::kMaxLinkBytes - 9, 'a')))
        << "a link of exactly the bound";
    // An answer is "ok", one space and a positive process number in plain decimal: no sign, no
    // leading zero, nothing after it, and no value too large, as the eleven-digit one is.
    for (const char* answer : {"", "ok", "ok ", "ok 0", "ok -5", "ok 012", "ok 12x", "ok 99999999999", "yes 12"}) {
        SCOPED_TRACE(answer);
        EXPECT_FALSE(decodeControlAnswer(answer));
    }
}

TEST(ControlLines, TheFolderIsInTheUsersRuntimeFolder) {
    EXPECT_EQ(controlFolder("/run/user/1000"), fs::path("/run/user/1000/mirelund"));
    EXPECT_EQ(controlSocket("/run/user/1000/mirelund"), fs::path("/run/user/1000/mirelund/control"));
    // Null is what `getenv` gives for an unset variable. An empty value is treated the same, while
    // a relative path gets a reason of its own.
    EXPECT_EQ(controlFolder(nullptr).error().reason, "XDG_RUNTIME_DIR is not set");
    EXPECT_EQ(controlFolder("").error().reason, "XDG_RUNTIME_DIR is not set");
    EXPECT_EQ(controlFolder("run/user").error().reason, "XDG_RUNTIME_DIR is not an absolute path");
}

// ---- raw peers ----

// A client that speaks bytes of its own choosing, so the server's bounds can be met and passed.
int connectRaw(const fs::path& path) {
    // The descriptor goes to the caller, even when connecting failed. `ADD_FAILURE` records the
    // failure without returning, since the fatal assertions can't be used in a function that
    // returns a value.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the array, so the zero from the initialiser stays as the terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "connect " << path << ": " << std::strerror(errno);
    }
    return fd;
}

void sendRaw(int fd, std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion; otherwise SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What the server wrote before it closed the connection; "(open)" while it is still open.
std::string whatServerLeft(int fd) {
    std::string received;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // A timeout of zero never waits, so the server's turn has to be over before this is
        // called; the tests run the clock first. "(open)" replaces bytes already received, so it
        // can't be told from the result whether there were any.
        if (::poll(&readable, 1, 0) == 0) return "(open)";
        char buffer[256];
        const auto count = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close, and a negative count an error such as a reset. Both end the
        // reading, with whatever came before.
        if (count <= 0) return received;
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

// A socket file whose listener is gone, as a crash leaves it.
void leaveStaleSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Binding creates the file, and closing the descriptor doesn't remove it. Nothing listens on
    // it, so a later connect is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Runs the channel on a manual clock's queue in the test's own thread. A client's bytes wait in
// the socket until the clock is run, which lets a test choose what has arrived when the server
// looks.
class ChannelOnVirtualClock : public ::testing::Test {
protected:
    // Makes the runtime folder but not the `mirelund` folder in it, which is left for the claim to
    // create.
    ChannelOnVirtualClock() { fs::create_directories(runtime()); }
    // The body runs before the members are destroyed, so the clients' descriptors close while the
    // channel still exists.
    ~ChannelOnVirtualClock() override {
        for (const int fd : opened_) ::close(fd);
    }

    // Returns the outcome and leaves `channel` alone, so a test can hold a second or a refused
    // claim beside the first. The handler refers to this fixture, which outlives the claims the
    // tests make.
    [[nodiscard]] std::expected<std::unique_ptr<InstanceChannel>, InstanceChannelError> claim() {
        return InstanceChannel::claim({
            .folder = folder(),
            .queue = *queue_,
            .onRequest = [this](const ControlRequest& request) { served.push_back(request); },
            .log = Logger(log, "com.example.mirelund.app", "control"),
        });
    }
    void claimOrFail() {
        auto claimed = claim();
        ASSERT_TRUE(claimed) << claimed.error().reason;
        channel = std::move(*claimed);
    }
    // The fixture keeps the descriptor and closes it at the end, so tests must not close it
    // themselves.
    [[nodiscard]] int connect() { return opened_.emplace_back(connectRaw(controlSocket(folder()))); }
    // One whole exchange: the request's bytes in, what the server left out.
    [[nodiscard]] std::string exchange(std::string_view bytes) {
        const int fd = connect();
        sendRaw(fd, bytes);
        // The server reads, handles and answers within this call. Without it the connection would
        // still be open and the result "(open)"; an empty result means closed without an answer.
        clock.runReady();
        return whatServerLeft(fd);
    }
    [[nodiscard]] fs::path runtime() const { return root_ / "runtime"; }
    [[nodiscard]] fs::path folder() const { return runtime() / "mirelund"; }
    // Server and test are one process, so the process number in the answer is the test's own.
    [[nodiscard]] std::string ok() const { return encodeControlAnswer(::getpid()); }
    [[nodiscard]] std::vector<std::string> refusals() const { return log->messages(LogLevel::error); }

    testing::TempRoot root_;
    testing::ManualClock clock;
    std::shared_ptr<testing::CaptureLogSink> log = std::make_shared<testing::CaptureLogSink>();
    std::vector<ControlRequest> served;

private:
    std::unique_ptr<SerialQueue> queue_ = clock.makeQueue("main");
    std::vector<int> opened_;

public:
    // Last, so it goes before the queue it runs on.
    std::unique_ptr<InstanceChannel> channel;
};

TEST_F(ChannelOnVirtualClock, ServesEachRequestOnItsQueueBeforeAnsweringWithItsProcess) {
    claimOrFail();
    // Masks off the file type and compares all permission bits, set-id and sticky ones included:
    // the folder is for its owner alone.
    EXPECT_EQ(testing::modeOf(folder()) & 07777, 0700u);
    EXPECT_EQ(exchange("open\n"), ok());
    EXPECT_EQ(exchange("link mirelund://start?minutes=25\n"), ok());
    // Two writes make one line.
    const int fd = connect();
    sendRaw(fd, "runn");
    clock.runReady();
    // Half a line is neither answered nor refused: the connection stays open for the rest.
    EXPECT_EQ(whatServerLeft(fd), "(open)");
    sendRaw(fd, "ing\n");
    clock.runReady();
    EXPECT_EQ(whatServerLeft(fd), ok());
    EXPECT_EQ(exchange("activate\n"), ok());
    // The handler sees all four kinds in the order they came, `isRunning` too, although that one
    // asks for nothing but the answer.
    EXPECT_THAT(served,
                ElementsAre(ControlRequest{RequestKind::open, {}},
                            ControlRequest{RequestKind::openLink, "mirelund://start?minutes=25"},
                            ControlRequest{RequestKind::isRunning, {}}, ControlRequest{RequestKind::comeForward, {}}));
    EXPECT_THAT(refusals(), ::testing::IsEmpty());
}

TEST_F(ChannelOnVirtualClock, OneInstanceHoldsItWhileItLivesAndACrashedOnesSocketIsReplaced) {
    claimOrFail();
    // The first claim is still held in `channel`, so this one has to find a live listener and give
    // up.
    const auto second = claim();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, InstanceChannelError::Kind::heldByAnother);
    EXPECT_EQ(exchange("running\n"), ok()) << "the refused claim left the first's socket alone";

    channel.reset();
    EXPECT_FALSE(fs::exists(controlSocket(folder()))) << "an instance that ends takes its socket with it";

    // The file exists again, but connecting to it fails. That difference from a live listener is
    // what lets the next claim replace it.
    leaveStaleSocket(controlSocket(folder()));
    claimOrFail();
    EXPECT_EQ(exchange("running\n"), ok());
}

TEST_F(ChannelOnVirtualClock, RefusesAFolderThatIsNotTheUsersOwnAloneAndLeavesItAsItWas) {
    struct Unfit {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const auto target = root_ / "elsewhere";
    const Unfit cases[] = {
        {"a link to a fit folder",
         [&](const fs::path& at) {
             fs::create_directory(target);
             ::chmod(target.c_str(), 0700);
             // The target has a mode that would be fit by itself, so the link is the one thing
             // left to refuse.
             fs::create_directory_symlink(target, at);
         },
         "is not a folder"},
        {"a file", [](const fs::path& at) { testing::writeFile(at, "", 0600); }, "is not a folder"},
        {"others may enter",
         [](const fs::path& at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0711);
         },
         "is open to others (mode 0711)"},
        {"another user's",
         [](const fs::path& at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0700);
             // Giving a folder to another uid needs root. A failed assertion here returns from the
             // lambda, not from the test.
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         },
         "belongs to uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        // Removing `folder()` takes a link but not what it points to, so the target is cleared
        // separately.
        fs::remove_all(target);
        c.make(folder());
        const auto before = testing::statusOf(folder());
        const auto claimed = claim();
        ASSERT_FALSE(claimed);
        EXPECT_EQ(claimed.error(),
                  (InstanceChannelError{InstanceChannelError::Kind::unusable, folder().string() + " " + c.reason}));
        const auto after = testing::statusOf(folder());
        // A refused claim must not repair the folder: mode and owner are as they were, although a
        // mode of 0711 would be easy to tighten.
        EXPECT_EQ(std::tie(before.st_mode, before.st_uid), std::tie(after.st_mode, after.st_uid));
        // In the link's case this path resolves into the target, so it also shows that no socket
        // was made there.
        EXPECT_FALSE(fs::exists(folder() / "control"));
    }
}

TEST_F(ChannelOnVirtualClock, ClosesMalformedRequestsUnansweredAndGoesOnServing) {
    claimOrFail();
    struct Malformed {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // The third last row's bytes hold no fault but the scheme; the last two go past 4096 bytes,
    // one without a newline at all, at 4097, and one with a newline at the end of a 4111-byte
    // line. The size is therefore checked whether or not the line ever ends.
    const Malformed cases[] = {
        {"unknown", "shutdown\n", "unknown request \"shutdown\""},
        {"two requests", "running\nrunning\n", "more than one request"},
        {"link of another scheme", "link file:///etc/passwd\n", "a link of another scheme"},
        {"over the size", std::string(InstanceChannel::kMaxRequestBytes + 1, 'a'), "a request over 4096 bytes"},
        {"line over the size", "link mirelund:" + std::string(InstanceChannel::kMaxRequestBytes, 'a') + "\n",
         "a request over 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A minute apart, so that no refusal is left out of the log.
        clock.advance(1min);
        log->clear();
        EXPECT_EQ(exchange(c.bytes), "");
        EXPECT_THAT(refusals(), ElementsAre(fmt::format("control: refused a connection: {}", c.logged)));
    }
    // In the row with two requests the first is valid by itself, yet it isn't served either: the
    // connection is refused as a whole.
    EXPECT_THAT(served, ::testing::IsEmpty());
    EXPECT_EQ(exchange("running\n"), ok());

    // A peer that goes before its line is whole.
    clock.advance(1min);
    log->clear();
    const int fd = connect();
    // Shutting down just the writing side shows the server the end of input, while this end can
    // still read whether an answer came before the close.
    sendRaw(fd, "runn");
    ::shutdown(fd, SHUT_WR);
    clock.runReady();
    EXPECT_EQ(whatServerLeft(fd), "");
    EXPECT_THAT(refusals(), ElementsAre("control: refused a connection: ended before a whole request"));
}

TEST_F(ChannelOnVirtualClock, DropsASlowPeerAtItsDeadlineWithoutHoldingUpOthers) {
    claimOrFail();
    // One peer stops in the middle of its line and the other sends nothing; the same limit has to
    // end both.
    const int slow = connect();
    sendRaw(slow, "runn");
    const int silent = connect();
    clock.runReady();
    EXPECT_EQ(exchange("running\n"), ok()) << "served while the slow ones wait";

    // Up to here no virtual time has passed since the peers connected, so this stops one
    // millisecond short of their deadline and the next step lands on it.
    clock.advance(InstanceChannel::kRequestTimeLimit - 1ms);
    EXPECT_EQ(whatServerLeft(slow), "(open)");
    clock.advance(1ms);
    EXPECT_EQ(whatServerLeft(slow), "");
    EXPECT_EQ(whatServerLeft(silent), "");
    EXPECT_THAT(refusals(), ElementsAre("control: refused a connection: no whole request in time",
                                        "control: refused a connection: no whole request in time"));
}

TEST_F(ChannelOnVirtualClock, BoundsConnectionsAtOnceAndASecond) {
    claimOrFail();
    std::vector<int> held;
    // Takes every place with peers that send nothing. They are accepted when the clock runs, and
    // hold their places until the time limit.
    for (std::size_t index = 0; index < InstanceChannel::kMaxConnections; ++index) held.push_back(connect());
    clock.runReady();
    // The extra peer sends a valid request and is still closed without an answer. The next line
    // shows that making room didn't cost a waiting peer its connection.
    EXPECT_EQ(exchange("running\n"), "") << "one past the places";
    for (const int fd : held) EXPECT_EQ(whatServerLeft(fd), "(open)");
    clock.advance(InstanceChannel::kRequestTimeLimit);
    for (const int fd : held) EXPECT_EQ(whatServerLeft(fd), "");
    // Looks at the first message alone, because the held peers' timeouts are refusals too and come
    // after it.
    EXPECT_EQ(refusals().front(), "control: refused a connection: too many connections at once");

    // The places are free again, and a second's worth of requests is served.
    clock.advance(1min);
    log->clear();
    // The clock stands still during these exchanges, so they all fall into the same second. Each
    // one ends before the next begins, which keeps the limit on connections at once out of play.
    for (std::size_t index = 0; index < InstanceChannel::kMaxConnectionsPerSecond; ++index) {
        ASSERT_EQ(exchange("running\n"), ok()) << index;
    }
    EXPECT_EQ(exchange("running\n"), "");
    // A second later the allowance is back. The one refusal in the log belongs to the request over
    // the limit.
    clock.advance(1s);
    EXPECT_EQ(exchange("running\n"), ok());
    EXPECT_THAT(refusals(), ElementsAre("control: refused a connection: too many connections a second"));
}

TEST_F(ChannelOnVirtualClock, RefusesAPeerOfAnotherUserBeforeReadingIt) {
    claimOrFail();
    // The folder keeps other users out, so the other user comes in through a descriptor opened before it
    // changed, and meets the peer check alone.
    const int path = ::open(controlSocket(folder()).c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(path, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after `setuid` the process would no longer have the right to
        // change it. The exit codes 2, 3 and 4 tell a failed change of user from a failed connect
        // or send.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto through = "/proc/self/fd/" + std::to_string(path);
        // Connecting through `/proc/self/fd` reaches the socket without walking the closed folder.
        // The extra byte copies the terminator.
        std::memcpy(address.sun_path, through.c_str(), through.size() + 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        // The child leaves through `_exit`, so it runs no destructors of the fixture and no exit
        // handlers inherited from the test program. The count leaves out the array's closing zero.
        const char line[] = "activate\n";
        ::_exit(::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) == sizeof line - 1 ? 0 : 4);
    }
    ::close(path);
    int status = 0;
    // The child can finish before the server has accepted: the connection waits in the listener's
    // backlog and the line in the socket's buffer. The peer's uid is recorded when it connects, so
    // it is still known after the child is gone.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0) << "the other user's client could not connect";
    clock.runReady();
    EXPECT_THAT(served, ::testing::IsEmpty());
    EXPECT_THAT(refusals(), ElementsAre("control: refused a connection: a peer of uid 65534"));
}

// ---- the client ----

class ClientOfChannel : public ::testing::Test {
protected:
    // Creates the runtime folder alone, so a test can begin with no control folder at all.
    ClientOfChannel() { fs::create_directories(folder().parent_path()); }

    [[nodiscard]] fs::path folder() const { return root_ / "runtime/mirelund"; }

    testing::TempRoot root_;
};

TEST_F(ClientOfChannel, HandsItsRequestToALiveInstanceAndLearnsItsProcess) {
    // `askInstance` blocks until it is answered, so the server needs a queue that runs by itself;
    // on the manual clock nobody would serve the request.
    LiveSerialQueue queue("instance");
    std::mutex mutex;
    std::vector<ControlRequest> served;
    auto channel = InstanceChannel::claim({
        .folder = folder(),
        .queue = queue,
        .onRequest =
            [&](const ControlRequest& request) {
                // The handler runs on the queue while the test's thread reads the list below, so
                // both take the lock.
                const std::lock_guard lock(mutex);
                served.push_back(request);
            },
        .log = Logger(std::make_shared<testing::CaptureLogSink>(), "com.example.mirelund.app", "control"),
    });
    ASSERT_TRUE(channel) << channel.error().reason;
    // The request is handed over before the answer is sent, so once this returns it is already in
    // `served` and the check below needs no waiting.
    EXPECT_EQ(askInstance(folder(), {RequestKind::openLink, "mirelund://open"}), ::getpid());
    EXPECT_EQ(askInstance(folder(), {RequestKind::comeForward, {}}), ::getpid());
    {
        const std::lock_guard lock(mutex);
        EXPECT_THAT(served, ElementsAre(ControlRequest{RequestKind::openLink, "mirelund://open"},
                                        ControlRequest{RequestKind::comeForward, {}}));
    }
    std::promise<void> gone;
    // The channel is destroyed on the queue it works on, not under its feet from this thread.
    // Waiting for the promise keeps the captured locals alive and makes sure the socket is gone
    // before the next question.
    queue.post([&] {
        channel->reset();
        gone.set_value();
    });
    gone.get_future().wait();
    EXPECT_EQ(askInstance(folder(), {RequestKind::isRunning, {}}).error().kind, InstanceClientError::Kind::notRunning);
}

TEST_F(ClientOfChannel, TellsNoInstanceFromOneThatDoesNotAnswerOrIsAnotherUsers) {
    using ClientKind = InstanceClientError::Kind;
    EXPECT_EQ(askInstance(folder(), {RequestKind::isRunning, {}}).error().kind, ClientKind::notRunning) << "no folder";
    fs::create_directory(folder());
    leaveStaleSocket(controlSocket(folder()));
    EXPECT_EQ(askInstance(folder(), {RequestKind::isRunning, {}}).error().kind, ClientKind::notRunning) << "a crash's";

    // Listening, but never taking the request: asked with no time to spare, so the test waits for nothing.
    fs::remove(controlSocket(folder()));
    // The backlog lets a client connect though nothing here accepts. The client therefore reaches
    // a listener and gets no answer, which has to be told apart from no instance running.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, controlSocket(folder()).c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    EXPECT_EQ(askInstance(folder(), {RequestKind::isRunning, {}}, 0ms).error(),
              (InstanceClientError{ClientKind::unanswered, "no answer in time"}));
    ::close(listening);

    // Another user's listener at the path: the kernel records the listener's user when it listens.
    fs::remove(controlSocket(folder()));
    // The child writes to `ready` once it listens, and stays alive until the parent closes its end
    // of `release`. No sleep is needed in either direction.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Each side closes the pipe ends it doesn't use. If the child kept its copy of `release[1]`,
    // its read would never see the end of the pipe and the parent would wait for it forever.
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int theirs = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding comes before the change of user, while the process may still create a file in
        // the folder; listening comes after it, so that uid 65534 is the one recorded. The address
        // was filled in before the fork.
        if (::bind(theirs, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        if (::listen(theirs, 4) != 0) ::_exit(3);
        (void)::write(ready[1], "r", 1);
        char ignored;
        (void)::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char signal = 0;
    // Had the child exited early, the last writing end would be closed and this read would return
    // 0 instead of hanging.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the other user's listener did not start";
    // The connection itself succeeds, so the refusal rests on the listener's uid alone, and its
    // kind differs from both silence and absence.
    EXPECT_EQ(askInstance(folder(), {RequestKind::comeForward, {}}).error(),
              (InstanceClientError{ClientKind::notOurs, "the listener is uid 65534"}));
    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    // Collects the child, which ends once `release[1]` is closed above.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

} // namespace
} // namespace mirelund::platform
