#include "DaemonClient/AppDependencies.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using platform::DependencyContext;
using platform::DependencyValues;
using platform::LogLevel;
using platform::testing::CaptureLogSink;
using platform::testing::ManualClock;
using platform::testing::TaskProbe;
using platform::testing::TempRoot;
using Lines = std::vector<std::string>;

struct Registry {
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();

    [[nodiscard]] DependencyValues values(DependencyContext context) {
        return DependencyValues({context, *queue, main, platform::reportingTo(platform::Logger(sink, "tests", "issues"))});
    }
    [[nodiscard]] Lines issues() const { return sink->messages(LogLevel::fault); }

    // Runs `task` on the main queue, where models resolve their shared dependencies, until it ends.
    template <class T>
    [[nodiscard]] T onMain(asio::awaitable<T> task) {
        TaskProbe<T> probe(main, std::move(task));
        clock.runReady();
        EXPECT_TRUE(probe.value());
        return probe.value() ? *probe.value() : T{};
    }
};

asio::awaitable<std::shared_ptr<SessionMonitor>> resolvingMonitor(DependencyValues values) {
    co_return values[sessionMonitor];
}

asio::awaitable<SessionRead> refreshing(std::shared_ptr<SessionMonitor> monitor) { co_return co_await monitor->refresh(); }

TEST(AppDependencies, EveryReaderGetsTheOneSessionMonitorAndATestIsToldOnceToInjectIt) {
    Registry registry;
    const auto values = registry.values(DependencyContext::test);
    const auto first = registry.onMain(resolvingMonitor(values));
    const auto second = registry.onMain(resolvingMonitor(values.with(appBuild, "another scope")));
    EXPECT_EQ(first, second);
    EXPECT_EQ(registry.issues(),
              Lines{"A test that touches the session monitor injects one. The shared one keeps the dependencies of "
                    "whoever resolved it first, so two worlds in one test would silently share the first world's "
                    "daemon."});
    EXPECT_EQ(registry.onMain(refreshing(first)).kind, SessionRead::Kind::none) << "it works on the test daemon";

    Registry previewing;
    (void)previewing.onMain(resolvingMonitor(previewing.values(DependencyContext::preview)));
    EXPECT_EQ(previewing.issues(),
              Lines{"A preview that touches the session monitor injects one, with withSharedObjects. The shared one "
                    "keeps the dependencies of whichever preview resolved it first, so every preview after it would "
                    "draw the first one's session."});
}

TEST(AppDependencies, TheBuildIsTheBundlesVersionStringOrEmptyAndFixedInTestsAndPreviews) {
    TempRoot root;
    const auto executable = root / "Mirelund.app/Contents/MacOS/Mirelund";
    const auto info = root / "Mirelund.app/Contents/Info.json";
    fs::create_directories(executable.parent_path());
    const struct {
        const char* name;
        std::optional<std::string> info;
        std::string build;
    } cases[] = {
        {"a version string", R"({"CFBundleShortVersionString":"1.0","CFBundleVersion":"42"})", "42"},
        {"no version", R"({"CFBundleShortVersionString":"1.0"})", ""},
        {"a version that is no string", R"({"CFBundleVersion":42})", ""},
        {"no information file", std::nullopt, ""},
        {"an unreadable information file", "{\"CFBundleVersion\":", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(info);
        if (c.info) platform::testing::writeFile(info, *c.info);
        EXPECT_EQ(bundleBuild(executable), c.build);
    }
    EXPECT_EQ(bundleBuild(root / "bin/Mirelund"), "") << "a program outside any bundle";

    Registry registry;
    EXPECT_EQ(registry.values(DependencyContext::test)[appBuild], "test");
    EXPECT_EQ(registry.values(DependencyContext::preview)[appBuild], "12");
    EXPECT_EQ(registry.values(DependencyContext::live)[appBuild], "") << "the test program is in no bundle";
}

TEST(AppDependencies, KeysWhoseOwnersAreNotBuiltSayWhatIsMissing) {
    Registry registry;
    const auto values = registry.values(DependencyContext::live);
    EXPECT_EQ(values[appRelocator], UnbuiltDependency{"AppRelocatorClient"});
    EXPECT_EQ(values[workspace], UnbuiltDependency{"WorkspaceClient"});
    EXPECT_EQ(values[appRelocator], UnbuiltDependency{"AppRelocatorClient"});
    EXPECT_EQ(registry.onMain([](DependencyValues values) -> asio::awaitable<bool> {
        co_return values[blocklists] == nullptr;
    }(values)),
              true);
    EXPECT_EQ(registry.issues(), (Lines{"Unimplemented: 'AppRelocatorClient'", "Unimplemented: 'WorkspaceClient'",
                                        "Unimplemented: 'BlocklistStore'"}))
        << "each once, when first resolved";
}

TEST(AppDependencies, AStoreForATestGetsAFreshFolderOfItsOwn) {
    TempRoot temporary;
    const auto first = freshBlocklistsFolder(temporary.path());
    const auto second = freshBlocklistsFolder(temporary.path());
    EXPECT_NE(first, second);
    for (const auto& folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), temporary.path());
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                     std::regex("blocklists-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << folder;
    }
}

} // namespace
} // namespace mirelund::app
