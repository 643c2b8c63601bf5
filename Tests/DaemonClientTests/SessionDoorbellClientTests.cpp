/*
 * Checks the client that turns posted doorbell notifications into asynchronous streams, against a
 * temporary root and a hand-driven clock. Rings are posted through a doorbell object of the test's
 * own on the same root, travel through the live client's registration and come out of the streams
 * handed to reading(). Nothing moves until the clock runs the ready work, so a test starts a
 * TaskProbe or posts a ring, runs the queue and then looks at the result. The last test covers the
 * two substitute clients, which need no root.
 */
#include "DaemonClient/SessionDoorbellClient.h"
#include "MirelundCore/Identities.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::app {
namespace {

using platform::LogLevel;
using platform::testing::CaptureLogSink;
using platform::testing::ManualClock;
using platform::testing::TaskProbe;
using platform::testing::TempRoot;
using Rings = platform::AsyncStream<SessionDoorbellClient::Ring>;

// Reads `count` rings from the stream, then says whether the stream went on (true) or ended (false).
boost::asio::awaitable<bool> reading(std::shared_ptr<Rings> rings, int count) {
    for (int read = 0; read < count; ++read) {
        // An empty result means the stream is over, so the reader stops early; a reader still
        // suspended here has neither result, which the tests see as a probe that has not ended.
        if (!co_await rings->next()) co_return false;
    }
    co_return true;
}

// Members are built in the order written: the root needs the folder, and the client needs the
// root, queue and sink, so the client stays last.
class SessionDoorbell : public ::testing::Test {
protected:
    TempRoot folder;
    platform::SystemRoot root = *platform::SystemRoot::at(folder.path());
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> mainQueue = clock.makeQueue("main");
    platform::TaskQueue main{*mainQueue};
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
    SessionDoorbellClient client = SessionDoorbellClient::live(platform::Doorbells(root), *mainQueue,
                                                               platform::Logger(sink, "tests", "session-doorbell"),
                                                               DaemonIdentity::sessionChangedNotification);

    // Posts from outside the client and then runs the queue, so the ring has been delivered by the
    // time this returns. A failed ASSERT leaves this helper but not the calling test.
    void ring() {
        const auto posted = platform::Doorbells(root).post(DaemonIdentity::sessionChangedNotification);
        ASSERT_TRUE(posted) << posted.error().describe();
        clock.runReady();
    }
    [[nodiscard]] std::shared_ptr<Rings> subscribe() { return std::make_shared<Rings>(client.rings()); }
};

TEST_F(SessionDoorbell, RingsWhileTheReaderIsBusyCollapseIntoOneAndEveryStreamHearsEachRing) {
    auto first = subscribe();
    auto second = subscribe();
    ring();
    ring();
    ring();
    // Two readers share the first stream. Three rings wait there as one, so the first reader takes
    // it and the second stays suspended until the next ring.
    TaskProbe<bool> one(main, reading(first, 1));
    TaskProbe<bool> two(main, reading(first, 1));
    clock.runReady();
    EXPECT_TRUE(one.ended()) << "the rings were kept for the busy reader";
    EXPECT_FALSE(two.ended()) << "but as one";

    TaskProbe<bool> other(main, reading(second, 1));
    clock.runReady();
    EXPECT_TRUE(other.ended()) << "the second stream heard them too";
    ring();
    EXPECT_TRUE(two.ended());
    EXPECT_EQ(sink->messages(), std::vector<std::string>{});
}

TEST_F(SessionDoorbell, CancellingTheReaderEndsItsStreamAndALaterCallRegistersAfresh) {
    auto rings = subscribe();
    TaskProbe<bool> waiting(main, reading(rings, 1));
    clock.runReady();
    waiting.cancel();
    clock.runReady();
    EXPECT_TRUE(waiting.endedByCancellation());
    // Reading the same stream object again tells a stream that has ended, which answers false,
    // from one that would merely keep a new reader waiting.
    TaskProbe<bool> after(main, reading(rings, 1));
    clock.runReady();
    ASSERT_TRUE(after.value());
    EXPECT_FALSE(*after.value()) << "the cancelled stream has ended";

    auto again = subscribe();
    ring();
    TaskProbe<bool> heard(main, reading(again, 1));
    clock.runReady();
    ASSERT_TRUE(heard.value());
    EXPECT_TRUE(*heard.value());
}

TEST_F(SessionDoorbell, AFailedRegistrationIsLoggedOnceAndEndsTheStreamAtOnce) {
    // A plain file put where the path run/mirelund is wanted makes the registration fail. It must
    // be in place before subscribe() is called.
    std::filesystem::create_directory(folder / "run");
    platform::testing::writeFile(folder / "run/mirelund", "in the way");
    TaskProbe<bool> reader(main, reading(subscribe(), 1));
    clock.runReady();
    ASSERT_TRUE(reader.value());
    EXPECT_FALSE(*reader.value());
    EXPECT_EQ(sink->messages(LogLevel::error),
              std::vector<std::string>{"could not listen for the daemon's doorbell: notify status 20"});
}

TEST(SessionDoorbellSubstitutes, TheUnsuppliedOperationIsReportedAndTheTestFormIsQuietBothEnded) {
    ManualClock clock;
    auto queue = clock.makeQueue("main");
    platform::TaskQueue main(*queue);
    std::vector<std::string> issues;
    const platform::IssueReporter record = [&](std::string_view issue) { issues.emplace_back(issue); };
    // Both clients end their stream at once, but the reporter goes to the first alone, hence a
    // single recorded issue.
    for (auto client : {SessionDoorbellClient::unimplemented(record), SessionDoorbellClient::test()}) {
        TaskProbe<bool> reader(main, reading(std::make_shared<Rings>(client.rings()), 1));
        clock.runReady();
        ASSERT_TRUE(reader.value());
        EXPECT_FALSE(*reader.value());
    }
    EXPECT_EQ(issues, std::vector<std::string>{"Unimplemented: 'SessionDoorbellClient.rings'"});
}

} // namespace
} // namespace mirelund::app
