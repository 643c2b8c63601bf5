// The `mirelund` command's words with the running application: their strict coding, the channel's hand-over of
// an intent to a conversation with its bounds, and the command's side of the exchange against a live channel.

#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceChannel.h"
#include "Platform/Intents/IntentCall.h"
#include "Platform/Intents/IntentCaller.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Action = IntentCall::Action;
using MessageKind = IntentMessage::Kind;

TEST(IntentWords, RoundTripWhateverTheNamesHold) {
    // The names hold the characters that shape the line itself, such as spaces, equals signs,
    // percent signs and a line feed, along with text beyond ASCII. A list called "desktop" must
    // not be taken for the audience word of the same spelling.
    const IntentCall calls[] = {
        {},
        {Action::start, {}, std::nullopt, true},
        {Action::start, {"Social", "a b=c%d", "caf\u00e9 \U0001F9E0", "; rm -rf ~ \n"}, 1440, false},
        {Action::timeLeft, {}, std::nullopt, true, IntentCall::Audience::desktop},
        {Action::start, {"desktop"}, 30, true, IntentCall::Audience::desktop},
    };
    for (const auto& call : calls) {
        const auto words = encodeIntentCall(call);
        SCOPED_TRACE(words);
        // The words travel inside a control request, which has its own rules: printable ASCII and
        // at most 3072 bytes. What the encoder writes has to satisfy that decoder as well as its
        // own.
        EXPECT_TRUE(decodeControlRequest("intent " + words)) << "fits the control line as it is";
        EXPECT_EQ(decodeIntentCall(words), call);
    }
    // A round trip would still pass if encoder and decoder changed together, so the exact text is
    // fixed here: the space in "So cial" becomes %20, and noask stands for a start that doesn't
    // ask.
    EXPECT_EQ(encodeIntentCall({Action::start, {"So cial"}, 30, false}), "start noask list=So%20cial minutes=30");
    EXPECT_EQ(encodeIntentCall({Action::timeLeft, {}, std::nullopt, true, IntentCall::Audience::desktop}),
              "desktop time-left");
    const IntentMessage messages[] = {
        {MessageKind::ask, "Block \u201CSocial\u201D for 30 minutes?"},
        {MessageKind::said, "a\nb"},
        {MessageKind::refused, ""},
        {MessageKind::usage, "100% sure"},
        {MessageKind::declined, {}},
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(message.text);
        EXPECT_EQ(decodeIntentMessage(encodeIntentMessage(message)), message);
    }
}

TEST(IntentWords, RefuseAnythingElseWithTheReason) {
    // The grammar has one spelling for each call. The audience comes first and only once, the
    // words are parted by single spaces, and a character that should have been encoded is refused
    // even where its meaning is plain. Two spaces in a row yield an empty word, which is reported
    // as unknown.
    const std::pair<std::string, const char*> calls[] = {
        {"", "not an intent"},
        {"stop", "not an intent"},
        {"desktop", "not an intent"},
        {"desktop desktop time-left", "not an intent"},
        {"time-left desktop", "\"time-left\" takes nothing after it"},
        {"time-left now", "\"time-left\" takes nothing after it"},
        {"start", "a start without ask or noask"},
        {"start maybe", "a start without ask or noask"},
        {"start ask list=", "a list name that is not percent-encoded text"},
        {"start ask list=%ZZ", "a list name that is not percent-encoded text"},
        {"start ask list=%4", "a list name that is not percent-encoded text"},
        {"start ask list=a;b", "a list name that is not percent-encoded text"},
        {"start ask list=a b", "an unknown word in a start"},
        {"start ask minutes=3.5", "minutes that are not a whole number"},
        {"start ask minutes=", "minutes that are not a whole number"},
        {"start ask minutes=1 minutes=2", "an unknown word in a start"},
        {"start ask  list=a", "an unknown word in a start"},
    };
    for (const auto& [words, reason] : calls) {
        SCOPED_TRACE(words);
        const auto decoded = decodeIntentCall(words);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().reason, reason);
    }
    // The bound applies to the whole line. In the last case the text alone is as long as the
    // bound, and the five bytes of "said " push the line past it.
    const std::pair<std::string, const char*> messages[] = {
        {"", "not a message"},
        {"said", "a message without its text"},
        {"declined now", "\"declined\" takes nothing after it"},
        {"said a b", "a text that is not percent-encoded"},
        {"said " + std::string(kMaxIntentMessageBytes, 'a'), "a message too long"},
    };
    for (const auto& [line, reason] : messages) {
        SCOPED_TRACE(line.substr(0, 20));
        const auto decoded = decodeIntentMessage(line);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().reason, reason);
    }
    EXPECT_EQ(decodeControlRequest("intent").error().reason, "an intent request without its words");
    EXPECT_EQ(decodeControlRequest("intent \x01").error().reason, "an intent that is not printable ASCII");
    // One byte over the bound: 3073 against the 3072 that the message names.
    EXPECT_EQ(decodeControlRequest("intent " + std::string(ControlRequest::kMaxIntentBytes + 1, 'a')).error().reason,
              "an intent of more than 3072 bytes");
}

// The caller owns the returned descriptor. The address is zeroed and the copy stops one byte
// short, so the path stays terminated.
int connectTo(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return fd;
}

// What the other end has written so far, and whether it closed.
std::string drained(int fd) {
    std::string received;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // With a timeout of zero this never waits: "(open)" means that nothing more can be read at
        // this moment. A closed peer also makes the descriptor readable, so the end is found by
        // recv below.
        if (::poll(&readable, 1, 0) == 0) return received + "(open)";
        char buffer[256];
        const auto count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) return received + "(closed)";
        received.append(buffer, static_cast<std::size_t>(count));
    }
}

// The sockets are real, but the channel's queue runs on a manual clock. Nothing is accepted, read
// or timed out until a test calls runReady or advance, which makes the time limits exact.
class ConversationOnVirtualClock : public ::testing::Test {
protected:
    ConversationOnVirtualClock() {
        // Only the parent is made here; the folder itself is left for claim to create.
        fs::create_directories(folder().parent_path());
        auto claimed = InstanceChannel::claim({
            .folder = folder(),
            .queue = *queue,
            .onRequest = [](const ControlRequest&) {},
            .log = Logger(log, "com.example.mirelund.app", "control"),
            .onConversation =
                [this](const ControlRequest& request, std::shared_ptr<ControlConversation> conversation) {
                    intents.push_back(request.intent);
                    // Keeping the pointer keeps the conversation's place taken. A test frees that
                    // place by dropping it.
                    conversations.push_back(std::move(conversation));
                },
        });
        EXPECT_TRUE(claimed);
        if (claimed) channel = std::move(*claimed);
    }
    ~ConversationOnVirtualClock() override {
        for (const int fd : opened) ::close(fd);
    }

    // Connects, sends the line and lets the channel deal with it before returning. The descriptor
    // stays in the opened list and is closed by the fixture, so a test must not close it.
    [[nodiscard]] int ask(std::string_view line) {
        const int fd = opened.emplace_back(connectTo(controlSocket(folder())));
        EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
        clock.runReady();
        return fd;
    }
    [[nodiscard]] fs::path folder() const { return root / "runtime/mirelund"; }

    testing::TempRoot root;
    testing::ManualClock clock;
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("main");
    TaskQueue tasks{*queue};
    std::shared_ptr<testing::CaptureLogSink> log = std::make_shared<testing::CaptureLogSink>();
    std::vector<std::string> intents;
    std::vector<std::shared_ptr<ControlConversation>> conversations;
    std::vector<int> opened;
    // Declared last and so destroyed first, while the queue, the clock and the log that it was
    // given still exist.
    std::unique_ptr<InstanceChannel> channel;
};

TEST_F(ConversationOnVirtualClock, HandsAnIntentOverUnansweredAndHearsOneShortLineInTime) {
    const int fd = ask("intent time-left\n");
    ASSERT_EQ(intents, std::vector<std::string>{"time-left"});
    EXPECT_EQ(drained(fd), "(open)") << "no \"ok\": the conversation answers";

    auto& conversation = *conversations.front();
    EXPECT_TRUE(conversation.say("ask Sure%3F"));
    testing::TaskProbe<std::optional<std::string>> yes(tasks, conversation.hear(1s));
    ASSERT_EQ(::send(fd, "yes\n", 4, MSG_NOSIGNAL), 4);
    clock.runReady();
    EXPECT_EQ(yes.value(), std::optional<std::string>("yes"));

    // The outer optional of the probe tells whether the task has ended, the inner one whether a
    // line was heard. After 999 ms the task still waits; one more millisecond makes the full
    // second, and it ends without a line.
    testing::TaskProbe<std::optional<std::string>> silent(tasks, conversation.hear(1s));
    clock.advance(999ms);
    EXPECT_FALSE(silent.value());
    clock.advance(1ms);
    ASSERT_TRUE(silent.value());
    EXPECT_EQ(*silent.value(), std::nullopt) << "no answer within the limit";

    testing::TaskProbe<std::optional<std::string>> chatty(tasks, conversation.hear(1s));
    // One byte over the bound and without a line feed. The hearing has to end because of the
    // length, since neither a complete line nor the time limit can end it here.
    const std::string tooLong(ControlConversation::kMaxHeardBytes + 1, 'y');
    ASSERT_EQ(::send(fd, tooLong.data(), tooLong.size(), MSG_NOSIGNAL), static_cast<ssize_t>(tooLong.size()));
    clock.runReady();
    ASSERT_TRUE(chatty.value());
    EXPECT_EQ(*chatty.value(), std::nullopt) << "a line past the bound";

    conversation.say("said done");
    conversation.close();
    // The client has read nothing since the question, so both lines arrive together, followed by
    // the end. The overlong answer before them did not stop the conversation from speaking.
    EXPECT_EQ(drained(fd), "ask Sure%3F\nsaid done\n(closed)");
}

TEST_F(ConversationOnVirtualClock, HoldsOnlyAFewAtOnce) {
    std::vector<int> held;
    // The loop runs once more than the bound allows, so the last connection is the one too many.
    // It is closed without a word and never reaches the handler.
    for (std::size_t index = 0; index <= InstanceChannel::kMaxConversations; ++index)
        held.push_back(ask("intent time-left\n"));
    EXPECT_EQ(conversations.size(), InstanceChannel::kMaxConversations);
    EXPECT_EQ(drained(held.back()), "(closed)");
    // This drops the last pointer to one conversation while its client is still connected. Letting
    // go on this side is enough to free the place.
    conversations.pop_back();
    (void)ask("intent time-left\n");
    EXPECT_EQ(conversations.size(), InstanceChannel::kMaxConversations) << "one let go makes room for one more";
}

// The pointer is taken by value so that the coroutine itself keeps the conversation alive while it
// waits for the answer.
boost::asio::awaitable<void> answerOnce(std::shared_ptr<ControlConversation> conversation) {
    conversation->say(encodeIntentMessage({MessageKind::ask, "Go ahead?"}));
    const auto heard = co_await conversation->hear(5s);
    conversation->say(encodeIntentMessage({MessageKind::said, "heard " + heard.value_or("nothing")}));
    conversation->close();
}

TEST(IntentCaller, FollowsTheConversationToItsOutcome) {
    testing::TempRoot root;
    const auto folder = root / "runtime/mirelund";
    fs::create_directories(folder.parent_path());
    // Nobody has claimed the folder yet, so the call has to report that at once and not wait for a
    // channel to appear.
    EXPECT_EQ(callIntent(folder, {}, [](const std::string&) { return true; }).error().kind,
              InstanceClientError::Kind::notRunning);

    // This queue has a thread of its own. callIntent blocks the test's thread until the
    // conversation is over, so the channel must be served from another one.
    LiveSerialQueue queue("instance");
    // The task queue and the group are held by pointer so that they can be destroyed on the
    // queue's thread at the end, and not when this scope closes.
    auto tasks = std::make_unique<TaskQueue>(queue);
    auto group =
        std::make_unique<TaskGroup>(*tasks, Logger(std::make_shared<testing::CaptureLogSink>(), "t", "intents"));
    auto channel = InstanceChannel::claim({
        .folder = folder,
        .queue = queue,
        .onRequest = [](const ControlRequest&) {},
        .log = Logger(std::make_shared<testing::CaptureLogSink>(), "com.example.mirelund.app", "control"),
        .onConversation =
            [&group](const ControlRequest&, std::shared_ptr<ControlConversation> conversation) {
                // Spawning returns at once, so the handler doesn't hold up the queue while the
                // conversation waits for its answer.
                group->spawn("intent", answerOnce(std::move(conversation)));
            },
    });
    ASSERT_TRUE(channel) << channel.error().reason;
    std::vector<std::string> questions;
    // The caller turns the returned truth value into the word sent back: true arrives as "yes",
    // which answerOnce echoes as "heard yes", and false as "no". The questions are collected to
    // show that each call asked exactly once.
    const auto answering = [&questions](bool goAhead) {
        return [&questions, goAhead](const std::string& question) {
            questions.push_back(question);
            return goAhead;
        };
    };
    EXPECT_EQ(callIntent(folder, {Action::start, {"Social"}, 30, true}, answering(true)),
              (IntentMessage{MessageKind::said, "heard yes"}));
    EXPECT_EQ(callIntent(folder, {}, answering(false)), (IntentMessage{MessageKind::said, "heard no"}));
    EXPECT_EQ(questions, (std::vector<std::string>{"Go ahead?", "Go ahead?"}));

    std::promise<void> gone;
    // The teardown runs on the queue, where the handlers run too, so none can be halfway through.
    // The channel goes first because its handler spawns into the group, then the group, and last
    // the task queue that the group was built on.
    queue.post([&] {
        channel->reset();
        group.reset();
        tasks.reset();
        gone.set_value();
    });
    // The posted work refers to locals of this test, so the test must not return before it is
    // done.
    gone.get_future().wait();
}

} // namespace
} // namespace mirelund::platform
