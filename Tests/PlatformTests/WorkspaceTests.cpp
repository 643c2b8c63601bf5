#include "Fixtures/StandInRecord.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Workspace/ApplicationLauncher.h"
#include "Platform/Workspace/ProcessExitSource.h"
#include "Platform/Workspace/ProcessTableApplications.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>

namespace mirelund::platform {
namespace {

using namespace std::chrono_literals;
using mirelund::testing::awaitStandInStarts;

const std::filesystem::path kStandIn = MIRELUND_STAND_IN_APP;
constexpr std::string_view kAppID = "com.example.mirelund.app";

// The stand-in's record in a temp root, named to it through the environment that launches pass on; every
// process launched here is killed at the end.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("MIRELUND_STAND_IN_RECORD", record().c_str(), 1); }
    void TearDown() override {
        // The result of kill is ignored, so a process that its test has already ended is no error
        // here.
        for (const pid_t pid : launched_) ::kill(pid, SIGKILL);
        ::unsetenv("MIRELUND_STAND_IN_RECORD");
    }

    [[nodiscard]] std::filesystem::path record() const { return root_ / "record"; }
    pid_t launch(std::vector<std::string> arguments = {}) {
        auto started = DetachedLauncher::launchNow(kStandIn, arguments);
        // ADD_FAILURE rather than an ASSERT, which cannot be used in a function that returns a
        // value. The -1 stays out of launched_, because kill(-1) in TearDown would signal every
        // process the user may signal.
        if (!started) {
            ADD_FAILURE() << started.error().describe();
            return -1;
        }
        launched_.push_back(*started);
        return *started;
    }
    // Only the processes started here: others of the same identity may be running in parallel.
    [[nodiscard]] std::vector<RunningApplication> ours(std::vector<RunningApplication> listed) const {
        // Removal keeps the order of what remains, so the caller can still check the order of the
        // listing.
        std::erase_if(listed, [&](const RunningApplication& app) {
            return std::find(launched_.begin(), launched_.end(), app.processIdentifier) == launched_.end();
        });
        return listed;
    }

    testing::TempRoot root_;
    // Filled by launch(); a test that starts a process in another way has to add the pid itself,
    // or it outlives the test and ours() drops it.
    std::vector<pid_t> launched_;
};

// Fields of /proc/<pid>/stat after the command name: 4 is the parent, 6 the session.
long statField(pid_t pid, int field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name stands in parentheses and may itself hold spaces or a ')', so splitting
    // starts after the last one. Adding 2 skips the ')' and the space and lands on field 3, the
    // state letter.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string value;
    // For "812 (app) S 1 812 812", field 4 takes two reads, "S" then "1", and field 6 takes four,
    // ending at the session 812. Field 3 is a letter, which stol would throw on, so callers ask
    // for 4 or above.
    for (int index = 3; index <= field; ++index) rest >> value;
    return std::stol(value);
}

TEST_F(WorkspaceTest, LaunchesDetachedWithItsArgumentsOnTheNullDeviceAndNothingElseOpen) {
    const pid_t pid = launch({"--kept"});
    const auto starts = awaitStandInStarts(record(), 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].pid, pid);
    EXPECT_EQ(starts[0].arguments, std::vector<std::string>{"--kept"});
    EXPECT_EQ(statField(pid, 6), pid) << "leads a session of its own";
    EXPECT_NE(statField(pid, 4), ::getpid()) << "is not the launcher's child";
    std::set<std::string> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        descriptors.insert(entry.path().filename().string() + " " +
                           std::filesystem::read_symlink(entry.path()).string());
    }
    // The whole set is compared, so a descriptor leaked from the test process shows up as an extra
    // entry.
    EXPECT_EQ(descriptors, (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
}

// The pipe an open descriptor of this process is, as "pipe:[<inode>]".
std::string pipeOf(int fd) { return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); }

// Whether the process ends within a bound only a hang reaches.
bool endsInTime(pid_t pid) {
    // A pidfd can be polled for a process that is not a child of this one, which waitpid cannot
    // wait for.
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // The process may be gone before it can be opened, so a failed open counts as ended.
    if (!process) return true;
    pollfd ended{process.get(), POLLIN, 0};
    // The pidfd turns readable when the process terminates, which gives 1; after ten seconds
    // without that, poll gives 0.
    return ::poll(&ended, 1, 10'000) == 1;
}

TEST_F(WorkspaceTest, OnAPipeTheProcessHoldsOnlyItsEndsAtThreeAndFour) {
    auto started = DetachedLauncher::launchOnPipeNow(kStandIn, {});
    ASSERT_TRUE(started) << started.error().describe();
    launched_.push_back(started->pid);
    ASSERT_EQ(awaitStandInStarts(record(), 1).size(), 1u);
    std::set<std::string> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(started->pid) + "/fd")) {
        descriptors.insert(entry.path().filename().string() + " " +
                           std::filesystem::read_symlink(entry.path()).string());
    }
    // Both ends of a pipe show the same inode, so the starter's input end names the pipe expected
    // at the process's 3, and its output end the one at 4.
    EXPECT_EQ(descriptors,
              (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null", "3 " + pipeOf(started->input.get()),
                                     "4 " + pipeOf(started->output.get())}));
    for (const int end : {started->input.get(), started->output.get()}) {
        EXPECT_TRUE(::fcntl(end, F_GETFD) & FD_CLOEXEC) << "no other program the starter runs inherits its end";
    }
}

// A process that echoes its pipe and ends at its end, as a browser on its DevTools pipe does.
const std::vector<std::string> kEchoPipe{"-c", "cat <&3 >&4"};

TEST_F(WorkspaceTest, AProcessOnAPipeEndsWhenItsStarterLetsGoHoweverItEnds) {
    {
        SCOPED_TRACE("the starter drops the pipe");
        auto started = DetachedLauncher::launchOnPipeNow("/bin/sh", kEchoPipe);
        ASSERT_TRUE(started) << started.error().describe();
        launched_.push_back(started->pid);
        ASSERT_EQ(::write(started->input.get(), "ping", 4), 4);
        char echoed[4] = {};
        ASSERT_EQ(::read(started->output.get(), echoed, sizeof echoed), 4);
        EXPECT_EQ(std::string_view(echoed, 4), "ping");
        // cat sees end of file only once no write end of its input pipe is open anywhere, so this
        // also fails if the process was left holding a copy of the starter's end.
        started->input.reset();
        started->output.reset();
        EXPECT_TRUE(endsInTime(started->pid));
    }
    {
        SCOPED_TRACE("the starter is killed");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t starter = ::fork();
        if (starter == 0) {
            const auto started = DetachedLauncher::launchOnPipeNow("/bin/sh", kEchoPipe);
            // Zero reports a failed launch to the parent, whose check on the pid then stops the
            // test. It must not reach launched_, since kill(0) would signal the test's own process
            // group.
            const pid_t pid = started ? started->pid : 0;
            (void)!::write(ends[1], &pid, sizeof pid);
            // Staying here keeps `started` in scope and its pipe ends open, so that they close
            // through the SIGKILL and not through a destructor.
            for (;;) ::pause();
        }
        ::close(ends[1]);
        pid_t pid = 0;
        // The parent has closed its own write end, so a starter that dies early makes this read
        // return 0 instead of blocking.
        ASSERT_EQ(::read(ends[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
        ::close(ends[0]);
        ASSERT_GT(pid, 0);
        launched_.push_back(pid);
        ::kill(starter, SIGKILL);
        ::waitpid(starter, nullptr, 0);
        // The starter has been reaped by now, so the kernel has already closed its pipe ends.
        EXPECT_TRUE(endsInTime(pid));
    }
}

TEST_F(WorkspaceTest, ReportsAnExecutableThatCannotBeStartedWithTheFailedCall) {
    testing::TempRoot folder;
    const auto plain = folder / "plain";
    // The stream creates the file without execute permission, so execve fails with EACCES whatever
    // the contents are.
    std::ofstream(plain) << "not a program";
    struct Case {
        const char* name;
        std::filesystem::path executable;
        int code;
    };
    const Case cases[] = {
        {"absent", folder / "absent", ENOENT},
        {"not executable", plain, EACCES},
        {"a folder", folder.path(), EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = DetachedLauncher::launchNow(c.executable, {"--kept"});
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), (LaunchError{"execve", c.executable.string(), c.code}));
    }
}

TEST_F(WorkspaceTest, TheLiveLauncherCompletesOnItsOwnQueue) {
    DetachedLauncher launcher(std::make_unique<LiveSerialQueue>("launcher"));
    std::promise<std::pair<std::expected<pid_t, LaunchError>, std::thread::id>> done;
    auto outcome = done.get_future();
    launcher.launch(kStandIn, {}, [&](std::expected<pid_t, LaunchError> started) {
        done.set_value({started, std::this_thread::get_id()});
    });
    // The wait is bounded so that a lost completion fails the test instead of hanging it.
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    const auto [started, thread] = outcome.get();
    ASSERT_TRUE(started);
    launched_.push_back(*started);
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(WorkspaceTest, ListsTheUsersProcessesOfAnIdentityOldestFirst) {
    const pid_t first = launch();
    const pid_t second = launch();
    ASSERT_EQ(awaitStandInStarts(record(), 2).size(), 2u);
    ProcessTableApplications applications;
    // The false in each pair means not terminated; the order expected is that of the two launches.
    EXPECT_EQ(ours(applications.withBundleIdentifier(kAppID)),
              (std::vector<RunningApplication>{{first, false}, {second, false}}));
    EXPECT_TRUE(ours(applications.withBundleIdentifier("com.example.mirelund.daemon")).empty());
    // The same /proc read on behalf of another user id: the two processes are still running but
    // belong to someone else.
    ProcessTableApplications anotherUsers("/proc", ::getuid() + 1);
    EXPECT_TRUE(ours(anotherUsers.withBundleIdentifier(kAppID)).empty());
}

TEST_F(WorkspaceTest, AnIdentifiedProcessThatEndsIsListedAsTerminatedUntilReaped) {
    // A child of the test, so that it stays a zombie until the test reaps it.
    auto child = Subprocess::spawn(kStandIn, {});
    ASSERT_TRUE(child) << child.error().describe();
    launched_.push_back(child->pid());
    ASSERT_EQ(awaitStandInStarts(record(), 1).size(), 1u);
    ProcessTableApplications applications;
    EXPECT_EQ(ours(applications.withBundleIdentifier(kAppID)),
              (std::vector<RunningApplication>{{child->pid(), false}}));

    // Opened before the signal, while the pid is sure to name the child. Polling it tells of the
    // end without reaping, which waiting on the child would do.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child->pid(), 0));
    ASSERT_GE(pidfd, 0);
    ASSERT_TRUE(child->signal(SIGKILL));
    pollfd ended{pidfd, POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 10'000), 1);
    ::close(pidfd);
    // The same object listed this process while it was alive, so this does not show what an object
    // would report that first meets it as a zombie.
    EXPECT_EQ(ours(applications.withBundleIdentifier(kAppID)), (std::vector<RunningApplication>{{child->pid(), true}}));

    // Pumping to the exit reaps the child, after which its /proc entry is gone and so is its
    // listing.
    ASSERT_TRUE(child->pumpUntil(PumpGoal::exited, std::chrono::steady_clock::now() + 10s));
    EXPECT_TRUE(ours(applications.withBundleIdentifier(kAppID)).empty());
    EXPECT_FALSE(processExists(child->pid()));
}

TEST_F(WorkspaceTest, HearsAProcessEndOnceOnTheQueueGiven) {
    const pid_t pid = launch();
    ASSERT_TRUE(processExists(pid));
    LiveSerialQueue queue("main");
    std::promise<bool> heard;
    auto onQueue = heard.get_future();
    int runs = 0;
    auto watch = watchProcessExit(queue, pid, [&] {
        // Only the first run fulfils the promise, since a second set_value would throw; further
        // runs are just counted.
        if (++runs == 1) heard.set_value(queue.isCurrent());
    });
    ASSERT_TRUE(watch) << watch.error().describe();
    ::kill(pid, SIGTERM);
    ASSERT_EQ(onQueue.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(onQueue.get());
    // The pidfd stays readable; a second run would show here once the queue has turned over.
    std::promise<void> turned;
    queue.post([&] { turned.set_value(); });
    turned.get_future().wait();
    // The counter has no lock: waiting for the task posted to the same queue orders this read
    // after the runs before it.
    EXPECT_EQ(runs, 1);

    // The pid is above the highest that Linux assigns, so no process can have it.
    const auto none = watchProcessExit(queue, 0x3fffffff, [] {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), (WatchError{"pidfd_open", ESRCH}));
}

} // namespace
} // namespace mirelund::platform

namespace mirelund::platform {
namespace {

TEST_F(WorkspaceTest, ListsTheBundlesOfOursThatRunFromAnAppFolder) {
    testing::TempRoot folder;
    const auto bundle = folder / "Mirelund.app";
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    std::filesystem::copy_file(kStandIn, bundle / "Contents/MacOS/Mirelund");
    // The same program outside the Contents/MacOS layout, so only its location can keep it out of
    // the list.
    std::filesystem::copy_file(kStandIn, folder / "loose");
    auto started = DetachedLauncher::launchNow(bundle / "Contents/MacOS/Mirelund", {});
    ASSERT_TRUE(started);
    launched_.push_back(*started);
    started = DetachedLauncher::launchNow(folder / "loose", {});
    ASSERT_TRUE(started);
    launched_.push_back(*started);
    ASSERT_EQ(awaitStandInStarts(record(), 2).size(), 2u);
    // This list is not filtered by ours(); counting paths inside the temp folder keeps other
    // running bundles from mattering.
    const auto bundles = ProcessTableApplications().runningBundles();
    EXPECT_EQ(std::count(bundles.begin(), bundles.end(), bundle), 1);
    EXPECT_EQ(std::count(bundles.begin(), bundles.end(), folder / "loose"), 0) << "outside a bundle";
}

} // namespace
} // namespace mirelund::platform
