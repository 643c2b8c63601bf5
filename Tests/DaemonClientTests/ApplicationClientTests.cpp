/*
 * Drives the application client through a recording host and the workspace client through a
 * recording launcher and a temporary folder, then compares the recorded calls and log lines with
 * exact lists. Time and queues belong to a manual clock, so queued work waits until a test calls
 * runReady or advance. An assertion placed before such a call therefore shows what a client did
 * within the caller's own turn. The tests of the test and preview forms use a registry that
 * collects the reported issues instead.
 */
#include "DaemonClient/ApplicationClient.h"
#include "DaemonClient/WorkspaceClient.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/RecordingAppHost.h"
#include "Platform/Testing/RecordingLauncher.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ActivationPolicy;
using platform::HostWindow;
using platform::LogLevel;
using platform::testing::ManualClock;
using platform::testing::RecordingAppHost;
using platform::testing::TaskProbe;
using Lines = std::vector<std::string>;

// Declaration order matters here: the queue comes from the clock, tasks refers to the queue, and
// the client is built from the host and the queue, so each member must follow what it is built
// from.
class Application : public ::testing::Test {
public:
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    platform::TaskQueue tasks{*main};
    std::shared_ptr<RecordingAppHost> host = std::make_shared<RecordingAppHost>();
    bool askedToOpen = false;
    // The lambda reads askedToOpen through this each time it is called, so a test can change the
    // flag after the client exists and still be heard.
    ApplicationClient client = ApplicationClient::live(host, *main, [this] { return askedToOpen; });
};

TEST_F(Application, SettlingIntoTheMenuBarHandsFocusBackOnlyWhenNothingClaimedIt) {
    // One run of settling: policy and active are the host's state beforehand, meanwhile acts
    // between the request and the 0.3 s mark, and calls is the complete list expected at the end.
    // With noFront set, the host has no application in front to hand the focus back to.
    struct Case {
        const char* name;
        ActivationPolicy policy;
        bool active;
        std::function<void(Application&)> meanwhile;
        Lines calls;
        bool noFront = false;
    };
    // Shared by the cases in which the client activates but later gives nothing back.
    const auto policyAndActivate = Lines{"policy accessory", "activate"};
    // The first four cases settle what happens without interference: only a prohibited, inactive
    // start leads to activation, and only after an activation is there any focus to return. The
    // later cases all start that way and vary what happens before the delay is over.
    const Case cases[] = {
        {"regular stays as it is", ActivationPolicy::regular, false, {}, {}},
        {"accessory is only set again", ActivationPolicy::accessory, false, {}, {"policy accessory"}},
        {"prohibited and already active", ActivationPolicy::prohibited, true, {}, {"policy accessory"}},
        {"prohibited and inactive",
         ActivationPolicy::prohibited,
         false,
         {},
         {"policy accessory", "activate", "give front 42"}},
        {"a normal window showed", ActivationPolicy::prohibited, false,
         [](Application& t) {
             // A shown window at level 0 claims the focus. The next case has one window shown at
             // level 3 and one at level 0 that is not shown, and neither of them counts, so
             // application 42 gets the focus back.
             t.host->state.windowsChanged({{"settings-1", true, 0}});
         },
         policyAndActivate},
        {"only a raised panel showed",
         ActivationPolicy::prohibited,
         false,
         [](Application& t) {
             t.host->state.windowsChanged({{"panel", true, 3}, {"hidden", false, 0}});
         },
         {"policy accessory", "activate", "give front 42"}},
        {"the app window was asked for", ActivationPolicy::prohibited, false,
         [](Application& t) { t.askedToOpen = true; }, policyAndActivate},
        {"no longer active", ActivationPolicy::prohibited, false,
         [](Application& t) { t.host->state.setActive(false); }, policyAndActivate},
        {"no application was in front", ActivationPolicy::prohibited, false, {}, policyAndActivate, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host starts each case with an empty call list, and the client has to be rebuilt
        // because the previous one still works on the previous host. The flag is reset as well,
        // since one case leaves it true. The clock is shared and simply runs on.
        host = std::make_shared<RecordingAppHost>();
        client = ApplicationClient::live(host, *main, [this] { return askedToOpen; });
        askedToOpen = false;
        host->state.setActivationPolicy(c.policy);
        host->state.setActive(c.active);
        if (!c.noFront) host->front = platform::FrontApplication{42};
        client.settleInMenuBar();
        if (c.meanwhile) c.meanwhile(*this);
        // 299 ms plus 1 ms brackets the 300 ms delay from both sides. Handing back is the third
        // call, so at 299 ms a three-call case must show min(3, 2) = 2 calls, while shorter cases
        // must already be complete.
        clock.advance(299ms);
        EXPECT_EQ(host->calls.size(), std::min<std::size_t>(c.calls.size(), 2)) << "nothing handed back before 0.3 s";
        clock.advance(1ms);
        EXPECT_EQ(host->calls, c.calls);
    }
}

// The asked name matches the start of a window's identifier and the first match in list order
// wins: "settings" picks settings-1, not settings-2. The window with an empty identifier must
// match neither request, and "tour" finds nothing and so leaves no call.
TEST_F(Application, BringsTheFirstMatchingWindowForwardOnALaterTurnAndSetsTheDock) {
    host->state.windowsChanged({{"main", true, 0}, {"settings-1", true, 0}, {"settings-2", true, 0}, {"", true, 0}});
    client.bringForward("settings");
    client.bringForward("tour");
    EXPECT_EQ(host->calls, Lines{}) << "not within the caller's turn";
    clock.runReady();
    EXPECT_EQ(host->calls, Lines{"front settings-1"});

    // No runReady follows, so changing the dock takes effect within the call. Hiding only sets the
    // policy; showing also activates.
    host->calls.clear();
    client.setDockVisible(false);
    client.setDockVisible(true);
    EXPECT_EQ(host->calls, (Lines{"policy accessory", "policy regular", "activate"}));
}

// Reads up to count events and returns how many came. The stream is taken as a shared pointer by
// value, so the coroutine keeps it alive while suspended, even if the test resets its own pointer.
// If too few events arrive and the stream stays open, the coroutine stays suspended and its probe
// has no value.
boost::asio::awaitable<int> counting(std::shared_ptr<platform::AsyncStream<ApplicationClient::Event>> stream,
                                     int count) {
    int read = 0;
    while (read < count) {
        const auto next = co_await stream->next();
        if (!next) break;
        ++read;
    }
    co_return read;
}

TEST_F(Application, EveryConsumerHearsEveryActivationUntilItStops) {
    auto first = std::make_shared<platform::AsyncStream<ApplicationClient::Event>>(client.activations());
    auto second = std::make_shared<platform::AsyncStream<ApplicationClient::Event>>(client.activations());
    auto resigned = std::make_shared<platform::AsyncStream<ApplicationClient::Event>>(client.resignations());
    clock.runReady();
    // Two activations and one resignation happen before anyone reads, so the streams have to
    // buffer them; the counts of 2 and 1 below come from this sequence.
    host->state.setActive(true);
    host->state.setActive(false);
    host->state.setActive(true);
    {
        TaskProbe<int> reading(tasks, counting(first, 2));
        TaskProbe<int> resigning(tasks, counting(resigned, 1));
        clock.runReady();
        EXPECT_EQ(reading.value(), 2);
        EXPECT_EQ(resigning.value(), 1);
    }
    // Resetting the pointer gives up the first consumer. The probes' block has ended by now, so
    // that no reading coroutine still shares the stream.
    first.reset();
    clock.runReady();
    host->state.setActive(false);
    host->state.setActive(true);
    // The second stream has not been read until here, so it must still hold the two activations
    // from before the reset plus the one after it: 2 + 1 = 3.
    TaskProbe<int> other(tasks, counting(second, 3));
    clock.runReady();
    EXPECT_EQ(other.value(), 3) << "the other consumer kept receiving";
}

// Setting the dock and settling pass without a report, and the activation stream ends at once with
// nullopt, so code that loops over it finishes instead of hanging. The other three actions are
// reported in the order they were called.
TEST(ApplicationForms, TheTestFormReportsOnlyTheActionsItLeavesOut) {
    platform::testing::TestRegistry registry;
    const auto client = registry.values(platform::DependencyContext::test)[application];
    client.setDockVisible(true);
    client.settleInMenuBar();
    auto activations = client.activations();
    EXPECT_EQ(registry.onMain(activations.next()), std::nullopt);
    client.terminate();
    client.activate();
    client.bringForward("tour");
    EXPECT_EQ(registry.issues(),
              (Lines{"Unimplemented: 'ApplicationClient.terminate'", "Unimplemented: 'ApplicationClient.activate'",
                     "Unimplemented: 'ApplicationClient.bringForward'"}));
}

class Workspace : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "apps/kde");
        // The entry lies in a subfolder, and the desktop entry rules join subfolder and file name
        // with a dash, which gives the id kde-org.example.Editor. The %F stands for a list of
        // files; none is passed, so it vanishes from the launched arguments.
        platform::testing::writeFile(root / "apps/kde/org.example.Editor.desktop",
                                     "[Desktop Entry]\nType=Application\nName=Editor\nExec=/usr/bin/env --editor %F\n");
    }
    WorkspaceClient client() {
        // The folder "none" is never created, so the lookup has to pass over an absent folder and
        // go on to "apps".
        return WorkspaceClient::live({{root / "none", root / "apps"},
                                      opener,
                                      platform::Trash(root / "data/Trash"),
                                      *files,
                                      platform::Logger(sink, "com.example.mirelund.app", "workspace")});
    }
    // Runs a task with ready work alone and without moving the time, so the task must be able to
    // finish without a timer. The value is dereferenced directly and has to be there. The
    // constexpr test drops the return for void tasks, where there is nothing to dereference.
    template <typename T>
    T run(boost::asio::awaitable<T> task) {
        TaskProbe<T> probe(tasks, std::move(task));
        clock.runReady();
        if constexpr (!std::is_void_v<T>) return *probe.value();
    }

    platform::testing::TempRoot root;
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    std::unique_ptr<platform::SerialQueue> files = clock.makeQueue("files");
    platform::TaskQueue tasks{*main};
    platform::testing::RecordingLauncher launcher;
    // Built from the launcher, so it has to be declared after it.
    std::shared_ptr<platform::DesktopOpener> opener =
        std::make_shared<platform::DesktopOpener>(launcher, "/usr/bin/xdg-open");
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
};

TEST_F(Workspace, OpensAnAppByItsEntryAndLogsWhatCouldNotBeStarted) {
    const auto workspace = client();
    run(workspace.openApplication("kde-org.example.Editor"));
    run(workspace.openApplication("org.example.Missing"));
    // Set between the second and third call. The failing launch is still recorded, so two launches
    // are expected: the first and the third. The id without an entry never reaches the launcher
    // and shows up only in the log.
    launcher.failure = platform::LaunchError{"execve", "/usr/bin/env", ENOENT};
    run(workspace.openApplication("kde-org.example.Editor"));
    EXPECT_EQ(launcher.launches, (std::vector<Lines>{{"/usr/bin/env", "--editor"}, {"/usr/bin/env", "--editor"}}));
    EXPECT_EQ(sink->messages(LogLevel::error),
              (Lines{"open: no app for org.example.Missing",
                     "open: kde-org.example.Editor failed: execve /usr/bin/env: No such file or directory"}));
}

TEST_F(Workspace, MovesToTheTrashAnswersWhetherItDidAndRevealsTheFolder) {
    const auto workspace = client();
    platform::testing::writeFile(root / "Mirelund.app", "bundle");
    EXPECT_TRUE(run(workspace.recycle(root / "Mirelund.app")));
    EXPECT_EQ(platform::testing::contentsOf(root / "data/Trash/files/Mirelund.app"), "bundle");
    // The first call moved the file away, so the same path no longer exists: the answer turns to
    // false and the reason goes to the log.
    EXPECT_FALSE(run(workspace.recycle(root / "Mirelund.app")));
    EXPECT_EQ(sink->messages(LogLevel::error),
              (Lines{"recycle: " + (root / "Mirelund.app").string() + " failed: lstat " +
                     (root / "Mirelund.app").string() + ": No such file or directory"}));

    // Revealing opens the parent folder, not the file, and does so within the call. Neither docs
    // nor the report was created, so the path is not checked first.
    workspace.reveal(root / "docs/report.txt");
    EXPECT_EQ(launcher.launches.back(), (Lines{"/usr/bin/xdg-open", (root / "docs").string()}));
}

TEST(WorkspaceForms, SubstitutesReportAndRefuseTheTrash) {
    platform::testing::TestRegistry registry;
    const auto test = registry.values(platform::DependencyContext::test)[workspace];
    EXPECT_FALSE(registry.onMain(test.recycle("/tmp/x")));
    test.reveal("/tmp/x");
    EXPECT_EQ(registry.issues(),
              (Lines{"Unimplemented: 'WorkspaceClient.recycle'", "Unimplemented: 'WorkspaceClient.reveal'"}));
    // The issues were compared before this point, so the preview is held only to answering false.
    const auto preview = registry.values(platform::DependencyContext::preview)[workspace];
    EXPECT_FALSE(registry.onMain(preview.recycle("/tmp/x")));
}

} // namespace
} // namespace mirelund::app
