/*
 * Posts to named doorbells under a temporary root and checks what listeners and checks learn of
 * it. A post raises a number kept in a file named after the doorbell; a listener gets a callback
 * on its queue, while a check is asked and answers whether the doorbell rang since it was last
 * asked. The queue belongs to a manual clock, so callbacks run only when a test calls heard().
 * Other tests cover posts from several threads, locks held on the counter, file modes and the
 * errors returned.
 */
#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <future>
#include <thread>
#include <vector>

namespace mirelund::platform {

// GoogleTest finds this through the namespace of DoorbellError, so it has to stay outside the
// unnamed namespace below.
void PrintTo(const DoorbellError& error, std::ostream* out) { *out << error.describe(); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Also the name of the counter's file, which several tests open directly in doorbellsFolder().
constexpr std::string_view kName = "user.uid.0.com.example.mirelund.app.filter.rules-changed";

// Members are built in the order declared: doorbells_ needs the path of folder_, and queue_ is
// made by clock_. Listeners are locals of the tests, so they are gone before the queue and the
// count their callbacks use.
class DoorbellTest : public ::testing::Test {
protected:
    [[nodiscard]] fs::path doorbellsFolder() const { return folder_ / "run/mirelund/doorbells"; }

    // Listens for kName and counts the rings, each of which must arrive on the queue.
    [[nodiscard]] DoorbellListener listen() {
        auto listener = doorbells_.listen(kName, *queue_, [this] {
            EXPECT_TRUE(queue_->isCurrent());
            ++rings_;
        });
        // Throws because ASSERT macros work only in functions that return void, and this one
        // returns the listener.
        if (!listener) throw std::runtime_error(listener.error().describe());
        return std::move(*listener);
    }

    // A failed ASSERT here leaves post() alone; the calling test records the failure and goes on.
    void post(std::string_view name = kName) {
        const auto posted = doorbells_.post(name);
        ASSERT_TRUE(posted) << posted.error().describe();
    }

    // The rings heard once everything waiting has run.
    [[nodiscard]] int heard() {
        // The count is a running total and is not cleared by reading it, so a test that wants to
        // start again sets rings_ to 0 itself.
        clock_.runReady();
        return rings_;
    }

    testing::TempRoot folder_;
    Doorbells doorbells_{*SystemRoot::at(folder_.path())};
    testing::ManualClock clock_;
    std::unique_ptr<SerialQueue> queue_ = clock_.makeQueue("doorbell");
    int rings_ = 0;
};

TEST_F(DoorbellTest, AListenerHearsOnlyItsDoorbellRungAfterItRegistered) {
    post();
    auto listener = listen();
    EXPECT_EQ(heard(), 0) << "a ring from before registration";

    post();
    EXPECT_EQ(heard(), 1);
    post();
    // The queue has not run between these two posts, so both reach the listener as one callback
    // and the total goes from 1 to 2, not 3.
    post();
    EXPECT_EQ(heard(), 2) << "rings heard together merge into one";
    post("com.example.mirelund.daemon.session-changed");
    EXPECT_EQ(heard(), 2) << "another doorbell";
}

TEST_F(DoorbellTest, AListenerWaitsForFoldersThatDoNotExistYet) {
    struct Case {
        const char* name;
        std::vector<const char*> before;    // made before listening
        std::vector<const char*> meanwhile; // made one by one after listening, each heard before the next
    };
    const Case cases[] = {
        {"none of them", {}, {}},
        {"the runtime folder's parent", {"run"}, {}},
        {"the runtime folder", {"run", "run/mirelund"}, {}},
        {"the doorbells folder", {"run", "run/mirelund", "run/mirelund/doorbells"}, {}},
        {"appearing one at a time", {}, {"run", "run/mirelund", "run/mirelund/doorbells"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The listener of the previous pass ended with its loop body, so clearing the tree
        // disturbs no one and each case starts without folders.
        fs::remove_all(folder_ / "run");
        rings_ = 0;
        for (const auto* made : c.before) fs::create_directory(folder_ / made);
        auto listener = listen();
        for (const auto* made : c.meanwhile) {
            fs::create_directory(folder_ / made);
            // Running the queue after each folder lets the listener deal with it before the next
            // appears. A folder coming into being must not count as a ring.
            EXPECT_EQ(heard(), 0);
        }
        post();
        EXPECT_EQ(heard(), 1);
    }
}

TEST_F(DoorbellTest, AListenerThatIsGoneHearsNothing) {
    // Held in an optional so that it can be destroyed before the post, in the middle of the test.
    auto listener = std::optional(listen());
    listener.reset();
    post();
    EXPECT_EQ(heard(), 0);
}

// Asking uses up what has rung: two posts between checks give one true, and the next check is
// false again.
TEST_F(DoorbellTest, ACheckTellsWhetherItRangSinceTheLastCheck) {
    auto check = doorbells_.registerCheck(kName);
    ASSERT_TRUE(check) << check.error().describe();
    EXPECT_EQ(check->check(), false) << "nothing has rung, and no folder exists yet";
    post();
    EXPECT_EQ(check->check(), true);
    EXPECT_EQ(check->check(), false);
    post();
    post();
    EXPECT_EQ(check->check(), true);
    EXPECT_EQ(check->check(), false);
}

TEST_F(DoorbellTest, EveryPostCountsWhenManyRingAtOnce) {
    auto check = doorbells_.registerCheck(kName);
    ASSERT_TRUE(check);
    constexpr int kThreads = 8;
    constexpr int kPosts = 100;
    std::vector<std::thread> posters;
    for (int thread = 0; thread < kThreads; ++thread) {
        posters.emplace_back([this] {
            for (int index = 0; index < kPosts; ++index) post();
        });
    }
    // A reader meanwhile, without any lock, as listeners read: it must see whole counts that never go back.
    std::atomic<bool> posting = true;
    // Only the reader writes this, and it is looked at after the reader has been joined, so it
    // needs no lock.
    std::vector<std::string> unwhole;
    std::thread reader([&] {
        std::uint64_t last = 0;
        while (posting) {
            const auto text = testing::contentsOf(doorbellsFolder() / kName);
            if (text.empty()) continue; // not rung yet
            std::uint64_t count = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
            // A whole count is digits followed by exactly one newline. A read that caught "80" of
            // "800\n" would fail on the missing newline.
            if (error != std::errc{} || std::string_view(end, text.data() + text.size()) != "\n" || count < last)
                unwhole.push_back(text);
            last = count;
        }
    });
    // The posters are joined before the flag is cleared, so the reader keeps reading for as long
    // as any post is under way.
    for (auto& poster : posters) poster.join();
    posting = false;
    reader.join();
    EXPECT_EQ(unwhole, std::vector<std::string>{});
    // 8 threads with 100 posts each on a counter that did not exist before.
    EXPECT_EQ(testing::contentsOf(doorbellsFolder() / kName), "800\n")
        << "a lost count could leave a checker's last value in place and hide a ring";
    EXPECT_EQ(check->check(), true);
}

// Anyone can open a counter and lock it, so a post must not wait for such a lock, nor lose its ring to it.
TEST_F(DoorbellTest, APostWaitsForNoLockOnTheCounter) {
    // Creates the counter, since the loop below opens it without O_CREAT.
    post();
    auto listener = listen();
    auto check = doorbells_.registerCheck(kName);
    ASSERT_TRUE(check);
    const struct {
        const char* name;
        int operation;
    } cases[] = {{"shared, as readers once took", LOCK_SH}, {"exclusive", LOCK_EX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueFd held(::open((doorbellsFolder() / kName).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(held);
        // LOCK_NB makes the test fail at once instead of hanging if something else already holds
        // the lock.
        ASSERT_EQ(::flock(held.get(), c.operation | LOCK_NB), 0);
        auto posting = std::async(std::launch::async, [this] { return doorbells_.post(kName); });
        // Bounds a hang only: a post that waits for the lock would wait for ever.
        EXPECT_TRUE(posting.wait_for(10s) == std::future_status::ready) << "the post waited for the lock";
        // Let go before get(), so that a post stuck on the lock can finish. For the same reason
        // the expectation above is not an ASSERT: returning there would destroy the future first,
        // which waits for the post, while the lock was still held.
        held.reset();
        const auto posted = posting.get();
        EXPECT_TRUE(posted) << posted.error().describe();
        EXPECT_EQ(check->check(), true);
        EXPECT_EQ(heard(), 1);
        rings_ = 0;
    }
}

TEST_F(DoorbellTest, OnlyItsOwnerCanWriteWhatAPostCreatesWhateverTheUmask) {
    // This umask would turn 0755 into 0700 and 0644 into 0600, so the modes below hold only if the
    // post sets them regardless of it.
    const mode_t saved = ::umask(077);
    post();
    ::umask(saved);
    for (const auto* made : {"run", "run/mirelund", "run/mirelund/doorbells"}) {
        SCOPED_TRACE(made);
        EXPECT_EQ(testing::modeOf(folder_ / made), 0755);
    }
    EXPECT_EQ(testing::modeOf(doorbellsFolder() / kName), 0644);
    EXPECT_EQ(testing::modeOf(doorbellsFolder() / ".posting"), 0700) << "where posters lock, no one else may enter";
}

// The first post creates the folder, which is then given away. Root could still write in it, so
// the refusal has to come from looking at the owner.
TEST_F(DoorbellTest, APostRefusesAPostingFolderThatIsNotItsUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    post();
    const auto posting = doorbellsFolder() / ".posting";
    ASSERT_EQ(::chown(posting.c_str(), 65534, 65534), 0);
    EXPECT_EQ(doorbells_.post(kName).error(), (DoorbellError{"owner", posting.string(), EPERM}));
}

TEST_F(DoorbellTest, RefusesWhatCannotBeADoorbellAndSaysWhy) {
    // None of these names a single file inside the doorbells folder: the first is the folder
    // itself, the second leaves it, and the third reaches into another.
    for (const std::string_view name : {"", "..", "a/b"}) {
        SCOPED_TRACE(name);
        const DoorbellError refused{"name", std::string(name), EINVAL};
        EXPECT_EQ(doorbells_.post(name).error(), refused);
        EXPECT_EQ(doorbells_.registerCheck(name).error(), refused);
        EXPECT_EQ(doorbells_.listen(name, *queue_, [] {}).error(), refused);
    }

    fs::create_directory(folder_ / "run");
    // A plain file where a folder belongs. Posting fails on creating the folder beneath it,
    // listening on watching the file as a folder, and each error names its own call and path.
    testing::writeFile(folder_ / "run/mirelund", "in the way");
    const auto posted = doorbells_.post(kName);
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error(), (DoorbellError{"mkdir", (folder_ / "run/mirelund/doorbells").string(), ENOTDIR}));
    const auto listened = doorbells_.listen(kName, *queue_, [] {});
    ASSERT_FALSE(listened);
    EXPECT_EQ(listened.error(), (DoorbellError{"inotify_add_watch", (folder_ / "run/mirelund").string(), ENOTDIR}));
}

} // namespace
} // namespace mirelund::platform
