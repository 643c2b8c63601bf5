/*
 * Tests a stream whose feed pushes ints in while a coroutine reader awaits them. Time is the
 * manual clock's, so a test sets up the reader and feeds, moves the clock with `advance` or
 * `runReady`, then checks the outcome. The reader logs values and whole seconds as strings in
 * `read`, and `terminations` counts how often the feed's termination handler ran.
 */
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::TaskProbe;

struct AsyncStreamTest : ::testing::Test {
    ManualClock clock;
    // Declaration order matters: the queue is made from `clock`, and `tasks` is built on the
    // queue.
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("main");
    TaskQueue tasks{*queue};
    std::vector<std::string> read;
    int terminations = 0;

    // Reads to the end, noting each value and when it came; every value keeps the reader busy for `busy`.
    boost::asio::awaitable<void> readAll(AsyncStream<int> stream, Duration busy) {
        while (auto value = co_await stream.next()) {
            read.push_back(std::to_string(*value) + " at " + std::to_string(clock.now() / 1s));
            co_await tasks.sleep(busy);
        }
        // Reached only when `next()` gives an empty result, so a log without an "end" entry means
        // the loop never finished normally.
        read.push_back("end at " + std::to_string(clock.now() / 1s));
    }

    // Feeds `value` at `at` from now, on the queue, as a doorbell delivers.
    Cancellable feedAt(const StreamFeed<int>& feed, Duration at, int value) {
        return queue->postAfter(at, [feed, value] { feed.yield(value); });
    }
};

TEST_F(AsyncStreamTest, DeliversValuesInTheOrderFedThenWhatWasKeptAfterTheFeedFinishes) {
    auto [stream, feed] = makeStream<int>(8);
    feed.onTermination([this] { ++terminations; });
    feed.yield(1);
    feed.yield(2);
    TaskProbe reader(tasks, readAll(std::move(stream), 0s));
    clock.runReady();
    auto third = feedAt(feed, 1s, 3);
    clock.advance(1s);
    // No queue work runs between here and `finish`, so 4 and 5 are still unread when the stream
    // ends, yet both must arrive before the end.
    feed.yield(4);
    feed.yield(5);
    feed.finish();
    EXPECT_EQ(terminations, 1);
    // Fed after the finish, so 6 must not show up in the log.
    feed.yield(6);
    clock.runReady();
    EXPECT_EQ(read, (std::vector<std::string>{"1 at 0", "2 at 0", "3 at 1", "4 at 1", "5 at 1", "end at 1"}));
    EXPECT_TRUE(reader.value());
}

TEST_F(AsyncStreamTest, KeepingOnlyTheNewestCollapsesRingsThatCameWhileTheReaderWasBusy) {
    auto [stream, feed] = makeStream<int>(1);
    TaskProbe reader(tasks, readAll(std::move(stream), 5s));
    // The reader takes 0 at once and sleeps until 5s. Meanwhile 1, 2 and 3 compete for the single
    // slot, and only 3 is left when it wakes.
    Cancellable rings[] = {feedAt(feed, 0s, 0), feedAt(feed, 1s, 1), feedAt(feed, 2s, 2), feedAt(feed, 3s, 3)};
    clock.advance(1h);
    EXPECT_EQ(read, (std::vector<std::string>{"0 at 0", "3 at 5"}));
    EXPECT_FALSE(reader.ended()) << "a stream never ends by itself";
}

TEST_F(AsyncStreamTest, CancellingTheReaderEndsTheStreamAndReleasesItsSourceOnce) {
    auto [stream, feed] = makeStream<int>(1);
    feed.onTermination([this] { ++terminations; });
    TaskProbe reader(tasks, readAll(std::move(stream), 0s));
    auto first = feedAt(feed, 1s, 1);
    clock.advance(2s);
    reader.cancel();
    clock.runReady();
    EXPECT_TRUE(reader.endedByCancellation());
    EXPECT_EQ(terminations, 1);
    feed.yield(2);
    feed.finish();
    clock.runReady();
    EXPECT_EQ(terminations, 1);
    // Cancelling leaves no "end" entry, unlike a finished feed.
    EXPECT_EQ(read, std::vector<std::string>{"1 at 1"});
}

TEST_F(AsyncStreamTest, EndsForItsReaderAtOnceWhenFinishedBeforeReading) {
    auto [stream, feed] = makeStream<int>(1);
    feed.finish();
    feed.onTermination([this] { ++terminations; });
    EXPECT_EQ(terminations, 1) << "a handler set after the end runs at once";
    TaskProbe reader(tasks, readAll(std::move(stream), 0s));
    clock.runReady();
    EXPECT_EQ(read, std::vector<std::string>{"end at 0"});
}

TEST_F(AsyncStreamTest, DroppingTheReadingEndEndsTheStream) {
    auto [stream, feed] = makeStream<int>(1);
    feed.onTermination([this] { ++terminations; });
    feed.yield(1);
    { auto gone = std::move(stream); }
    // The inner scope destroyed the stream with 1 still unread, and the handler ran without the
    // clock being moved.
    EXPECT_EQ(terminations, 1);
}

} // namespace
} // namespace mirelund::platform
