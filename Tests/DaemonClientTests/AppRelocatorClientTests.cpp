#include "DaemonClient/AppRelocatorClient.h"
#include "DaemonClient/BundleInstall.h"
#include "Platform/Instance/InstanceChannel.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempRoot;
using Lines = std::vector<std::string>;
using LocationKind = AppLocation::Kind;

// A small bundle: a program, a resource in a subfolder, and a link inside it.
[[nodiscard]] fs::path makeBundle(const fs::path& at) {
    fs::create_directories(at / "Contents/MacOS");
    fs::create_directories(at / "Contents/Resources/SiteIcons");
    // The explicit mode matters: the copy test expects 0755 on the installed program.
    platform::testing::writeFile(at / "Contents/MacOS/Mirelund", "program", 0755);
    platform::testing::writeFile(at / "Contents/Resources/SiteIcons/example.com.png", "png");
    // The target is relative to Contents, so the link leads to the program of whichever bundle it
    // lies in; an absolute one would lead from the copy back to the original.
    fs::create_symlink("MacOS/Mirelund", at / "Contents/Current");
    return at;
}

TEST(AppLocation, ClassifiesWhereTheBundleRunsFrom) {
    // The folder is compared by whole path components from the root: /opt/Focus/Mirelund.app lies
    // within /opt at any depth, while /optional only shares its first letters and /home/ada/opt
    // only ends in the same name. The last two rows are recognised by a folder within the path,
    // AppTranslocation or one starting with .mount_, wherever the applications folder is.
    const struct {
        const char* bundle;
        LocationKind kind;
    } cases[] = {
        {"/opt/Mirelund.app", LocationKind::inApplications},
        {"/opt/Focus/Mirelund.app", LocationKind::inApplications},
        {"/home/ada/opt/Mirelund.app", LocationKind::elsewhere},
        {"/optional/Mirelund.app", LocationKind::elsewhere},
        {"/home/ada/Downloads/Mirelund.app", LocationKind::elsewhere},
        {"/private/var/folders/x/AppTranslocation/1234/d/Mirelund.app", LocationKind::translocated},
        {"/tmp/.mount_MirelunAbCd/Mirelund.app", LocationKind::translocated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        EXPECT_EQ(AppLocation::of(c.bundle, "/opt"), (AppLocation{c.kind, c.bundle}));
    }
}

TEST(BundleInstall, CopiesTheWholeBundleIntoTheFolder) {
    const TempRoot root;
    const auto bundle = makeBundle(root / "Downloads/Mirelund.app");
    fs::create_directories(root / "opt");

    const auto installed = BundleInstall::install(bundle, root / "opt");

    ASSERT_EQ(installed, root / "opt/Mirelund.app");
    EXPECT_EQ(platform::testing::contentsOf(*installed / "Contents/Resources/SiteIcons/example.com.png"), "png");
    // The mask keeps the permission bits alone.
    EXPECT_EQ(platform::testing::modeOf(*installed / "Contents/MacOS/Mirelund") & 0777, 0755);
    // Compared with the original and not with a fixed number, as the folder's mode depends on the
    // umask the test runs under.
    EXPECT_EQ(platform::testing::modeOf(*installed) & 0777, platform::testing::modeOf(bundle) & 0777);
    // Reads the link's own text. Following it would not tell a link from a copied program.
    EXPECT_EQ(fs::read_symlink(*installed / "Contents/Current"), "MacOS/Mirelund") << "links stay links";
    EXPECT_EQ(root.names(root / "opt"), std::set<std::string>{"Mirelund.app"}) << "nothing else is left there";
    EXPECT_TRUE(fs::exists(bundle)) << "the original stays";
}

TEST(BundleInstall, NeverReplacesWhatIsAlreadyThere) {
    const TempRoot root;
    const auto bundle = makeBundle(root / "Downloads/Mirelund.app");
    // The bundle already there holds a single file that the new one lacks, so both a replacement
    // and a merge would change the names listed below.
    fs::create_directories(root / "opt/Mirelund.app");
    platform::testing::writeFile(root / "opt/Mirelund.app/older", "older");

    // The error carries the path that was taken, not the path of the bundle being copied.
    EXPECT_EQ(BundleInstall::install(bundle, root / "opt"),
              std::unexpected(RelocationFailure::alreadyInstalled(root / "opt/Mirelund.app")));
    EXPECT_EQ(root.names(root / "opt/Mirelund.app"), std::set<std::string>{"older"});
    EXPECT_EQ(root.names(root / "opt"), std::set<std::string>{"Mirelund.app"});
    EXPECT_TRUE(fs::exists(bundle / "Contents/MacOS/Mirelund"));
}

TEST(BundleInstall, ACopyThatFailsMidwayLeavesNothingWhereTheAppIsExpected) {
    const TempRoot root;
    const auto bundle = makeBundle(root / "Downloads/Mirelund.app");
    // Copying stops at a file that cannot be copied, after whatever came before it.
    ASSERT_EQ(::mkfifo((bundle / "Contents/Resources/pipe").c_str(), 0600), 0);
    // Made beforehand, so that the pipe is what stops the install and not a missing folder.
    fs::create_directories(root / "opt");

    const auto installed = BundleInstall::install(bundle, root / "opt");

    ASSERT_FALSE(installed);
    // Only the kind is fixed; the message is printed if the kind differs.
    EXPECT_EQ(installed.error().kind, RelocationFailure::Kind::failed) << installed.error().message();
    EXPECT_TRUE(root.names(root / "opt").empty()) << "no half-copied bundle, and no leftover copy";
}

TEST(RelaunchPlan, ActivatesTheFirstOtherInstanceOfTheTargetOrLaunches) {
    using Running = std::vector<RelaunchPlan::Running>;
    // Process 10 is the one asking and is never chosen, so its lone entry at the target still
    // means a launch. In the second row 10 runs from elsewhere, and 20 and 30 both match: the
    // first in the list, 20, is taken. Paths are compared after normalising, so
    // /opt/./Mirelund.app/ counts as the target, while an entry without a bundle matches nothing.
    const struct {
        const char* name;
        Running running;
        RelaunchPlan plan;
    } cases[] = {
        {"none running", {}, {RelaunchPlan::Kind::launch}},
        {"the copy runs",
         {{"/home/a/Mirelund.app", 10}, {"/opt/Mirelund.app", 20}, {"/opt/Mirelund.app", 30}},
         {RelaunchPlan::Kind::activate, 20}},
        {"named another way", {{"/opt/./Mirelund.app/", 20}}, {RelaunchPlan::Kind::activate, 20}},
        {"only this process", {{"/opt/Mirelund.app", 10}}, {RelaunchPlan::Kind::launch}},
        {"no bundle known", {{std::nullopt, 20}}, {RelaunchPlan::Kind::launch}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RelaunchPlan::decide("/opt/Mirelund.app", c.running, 10), c.plan);
    }
}

// The live client around recorded stand-ins for the system's running instances, launcher and quit.
struct Relocator {
    // By default the launch succeeds, as an empty expected<void, std::string> holds a value. The
    // callbacks capture this object's address, so it has to be built where it stays and must not
    // be copied or moved.
    explicit Relocator(std::vector<RelaunchPlan::Running> running, std::expected<void, std::string> launched = {})
        : client(AppRelocatorClient::live({
              .bundle = "/home/a/Mirelund.app",
              .applicationsFolder = "/opt",
              .runningApplications = [running] { return running; },
              .selfPID = 10,
              .activate = [this](pid_t pid) { effects.push_back("activate " + std::to_string(pid)); },
              .launch =
                  [this, launched](const fs::path& bundle) {
                      // Recorded before the result is returned, so a launch that fails shows up as
                      // well.
                      effects.push_back("launch " + bundle.string());
                      return launched;
                  },
              .quitLater = [this] { effects.emplace_back("quit"); },
              .log = platform::Logger(sink, "com.example.mirelund.app", "relocation"),
          })) {}

    // Has to stay before the client, as does the list of effects: members are built in the order
    // they are declared, the client's initialiser already uses the sink, and its callbacks write
    // to the list.
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    Lines effects;
    AppRelocatorClient client;
};

TEST(AppRelocatorClient, RelaunchesFromTheCopyAndQuitsOnlyOnceTheCopyRuns) {
    // Process 20 already runs the target, so it is activated and nothing is launched; the quit
    // comes after it.
    Relocator copyRunning({{"/opt/Mirelund.app", 20}});
    copyRunning.client.relaunchAt("/opt/Mirelund.app");
    EXPECT_EQ(copyRunning.effects, (Lines{"activate 20", "quit"}));

    // The only instance at the target is this process, 10, which does not count as a running copy,
    // so a new one is launched before the quit.
    Relocator itself({{"/home/a/Mirelund.app", 10}});
    itself.client.relaunchAt("/home/a/Mirelund.app");
    EXPECT_EQ(itself.effects, (Lines{"launch /home/a/Mirelund.app", "quit"}));

    // With nothing running a launch is tried, and its error has to keep the quit from following;
    // otherwise no instance would be left.
    Relocator failing({},
                      std::unexpected(std::string("execve /opt/Mirelund.app/Contents/MacOS/Mirelund: No such file")));
    failing.client.relaunchAt("/opt/Mirelund.app");
    EXPECT_EQ(failing.effects, Lines{"launch /opt/Mirelund.app"}) << "this instance stays";
    EXPECT_EQ(failing.sink->messages(platform::LogLevel::error),
              Lines{"relaunch: opening /opt/Mirelund.app failed — staying: execve "
                    "/opt/Mirelund.app/Contents/MacOS/Mirelund: No such file"});
    // The failed relaunch changes nothing here: the location is still that of the client's own
    // bundle, which lies outside /opt.
    EXPECT_EQ(failing.client.currentLocation(), (AppLocation{LocationKind::elsewhere, "/home/a/Mirelund.app"}));
}

TEST(AppRelocatorClient, KnowsTheRunningInstanceAndBringsItForwardOverItsControlSocket) {
    const TempRoot root;
    const auto control = root / "runtime/mirelund";
    fs::create_directories(control.parent_path());
    const auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    const platform::Logger log(sink, "com.example.mirelund.app", "relocation");
    // With nobody holding the channel the answer is an empty list, and bringing the instance
    // forward logs one error and returns normally.
    EXPECT_TRUE(AppRelocatorClient::answeringInstance(control, "/home/a/Mirelund.app", ::getpid()).empty());
    AppRelocatorClient::bringForward(control, log);
    ASSERT_EQ(sink->messages(platform::LogLevel::error).size(), 1u);
    EXPECT_TRUE(sink->messages(platform::LogLevel::error)[0].starts_with(
        "relaunch: bringing the running copy forward failed: connect " + (control / "control").string()));

    platform::LiveSerialQueue queue("instance");
    // Guards the list of requests: the callback is given the live queue to run on, while the test
    // reads the list from its own thread.
    std::mutex mutex;
    std::vector<platform::ControlRequest> asked;
    auto instance = platform::InstanceChannel::claim({
        .folder = control,
        .queue = queue,
        .onRequest =
            [&](const platform::ControlRequest& request) {
                const std::lock_guard lock(mutex);
                asked.push_back(request);
            },
        .log = log,
    });
    ASSERT_TRUE(instance) << instance.error().reason;
    // The process id passed in is that of the one asking. Here it equals the id of the instance
    // that answers, so the bundle's path is filled in; with the id plus one the same answer counts
    // as another process and carries no path, and the relaunch plan matches no such entry.
    EXPECT_EQ(AppRelocatorClient::answeringInstance(control, "/home/a/Mirelund.app", ::getpid()),
              (std::vector<RelaunchPlan::Running>{{fs::path("/home/a/Mirelund.app"), ::getpid()}}));
    EXPECT_EQ(AppRelocatorClient::answeringInstance(control, "/home/a/Mirelund.app", ::getpid() + 1),
              (std::vector<RelaunchPlan::Running>{{std::nullopt, ::getpid()}}))
        << "another process's bundle is hidden";
    AppRelocatorClient::bringForward(control, log);
    {
        // Read with no further wait, so this relies on the request having reached the callback by
        // the time bringForward returns. Only the last request is compared, which leaves open what
        // the earlier questions sent.
        const std::lock_guard lock(mutex);
        EXPECT_EQ(asked.back(), (platform::ControlRequest{platform::ControlRequest::Kind::comeForward, {}}));
    }
    // Still the one error from before the channel was claimed: this time the request went through.
    EXPECT_EQ(sink->messages(platform::LogLevel::error).size(), 1u);
    std::promise<void> gone;
    // The channel is released on the queue it was claimed with, and the wait below keeps the
    // captured locals alive until that is done.
    queue.post([&] {
        instance->reset();
        gone.set_value();
    });
    gone.get_future().wait();
}

TEST(AppRelocatorClient, IsInstalledAtAnythingThatExists) {
    const TempRoot root;
    platform::testing::writeFile(root / "file", "");
    fs::create_directories(root / "folder");
    // Its target does not exist, so a check that follows links would find nothing. The link still
    // occupies the name, and that is what counts as installed.
    fs::create_symlink(root / "nowhere", root / "dangling");
    const Relocator relocator({});
    EXPECT_TRUE(relocator.client.isInstalledAt(root / "file"));
    EXPECT_TRUE(relocator.client.isInstalledAt(root / "folder"));
    EXPECT_TRUE(relocator.client.isInstalledAt(root / "dangling"));
    EXPECT_FALSE(relocator.client.isInstalledAt(root / "missing"));
}

TEST(AppRelocatorClient, SubstitutesReportWhatTheyWereNotGiven) {
    Lines issues;
    const auto report = [&](std::string_view issue) { issues.emplace_back(issue); };
    const AppLocation fixture{LocationKind::inApplications, "/Applications/Mirelund.test-fixture.app"};

    const auto test = AppRelocatorClient::test(report);
    // The test form gives the fixed location without a report, while the unimplemented one below
    // gives the same location and reports the call.
    EXPECT_EQ(test.currentLocation(), fixture);
    EXPECT_TRUE(issues.empty());

    const auto unsupplied = AppRelocatorClient::unimplemented(report);
    EXPECT_EQ(unsupplied.currentLocation(), fixture);
    EXPECT_EQ(unsupplied.moveToApplications(), std::unexpected(RelocationFailure::failed("unimplemented")));
    unsupplied.relaunchAt("/opt/Mirelund.app");
    // The root folder exists, so a false here shows that the file system is not asked.
    EXPECT_FALSE(unsupplied.isInstalledAt("/"));
    // One report for each call, in the order of the calls.
    EXPECT_EQ(issues, (Lines{"Unimplemented: 'AppRelocatorClient.currentLocation'",
                             "Unimplemented: 'AppRelocatorClient.moveToApplications'",
                             "Unimplemented: 'AppRelocatorClient.relaunch'",
                             "Unimplemented: 'AppRelocatorClient.isInstalled'"}));
}

TEST(RelocationFailure, SaysWhyInTheUsersSentence) {
    // The path is left out of this sentence, while the other two failures end with the reason they
    // were given.
    EXPECT_EQ(RelocationFailure::alreadyInstalled("/opt/Mirelund.app").message(),
              "Mirelund is already in your Applications folder.");
    EXPECT_EQ(RelocationFailure::notPermitted("Permission denied").message(),
              "macOS would not let Mirelund copy itself into Applications: Permission denied");
    EXPECT_EQ(RelocationFailure::failed("No space left on device").message(),
              "Mirelund could not be moved: No space left on device");
}

} // namespace
} // namespace mirelund::app
