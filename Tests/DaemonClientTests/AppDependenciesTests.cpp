/*
 * Checks what the application's dependency keys resolve to in the test, preview and live contexts:
 * the shared session monitor, the build string, and a key whose owner is not built. Each test
 * makes its own registry, takes a set of values from it for one context, and compares both what a
 * key returns and which issues the registry gathered. The monitor is resolved inside coroutines
 * that the registry runs, while the other keys are read straight from the values.
 */
#include "DaemonClient/AppDependencies.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using platform::DependencyContext;
using platform::DependencyValues;
using platform::testing::TempRoot;
using Lines = std::vector<std::string>;
using Registry = platform::testing::TestRegistry;

// The values come by copy so that the coroutine's frame owns them: an awaitable starts only when
// it is awaited or spawned, and a reference to a temporary could dangle by then.
boost::asio::awaitable<std::shared_ptr<SessionMonitor>> resolvingMonitor(DependencyValues values) {
    co_return values[sessionMonitor];
}

boost::asio::awaitable<SessionRead> refreshing(std::shared_ptr<SessionMonitor> monitor) {
    co_return co_await monitor->refresh();
}

TEST(AppDependencies, EveryReaderGetsTheOneSessionMonitorAndATestIsToldOnceToInjectIt) {
    Registry registry;
    const auto values = registry.values(DependencyContext::test);
    const auto first = registry.onMain(resolvingMonitor(values));
    // The second scope differs in its build, yet the same monitor must come back, and the single
    // issue below shows that resolving it again reports nothing more.
    const auto second = registry.onMain(resolvingMonitor(values.with(appBuild, "another scope")));
    EXPECT_EQ(first, second);
    EXPECT_EQ(registry.issues(),
              Lines{"A test that touches the session monitor injects one. The shared one keeps the dependencies of "
                    "whoever resolved it first, so two worlds in one test would silently share the first world's "
                    "daemon."});
    EXPECT_EQ(registry.onMain(refreshing(first)).kind, SessionRead::Kind::none) << "it works on the test daemon";

    // A registry of its own, as the first one already holds the issue of the test context.
    Registry previewing;
    (void)previewing.onMain(resolvingMonitor(previewing.values(DependencyContext::preview)));
    EXPECT_EQ(previewing.issues(),
              Lines{"A preview that touches the session monitor injects one, with withSharedObjects. The shared one "
                    "keeps the dependencies of whichever preview resolved it first, so every preview after it would "
                    "draw the first one's session."});
}

TEST(AppDependencies, TheBuildIsTheBundlesVersionStringOrEmptyAndFixedInTestsAndPreviews) {
    TempRoot root;
    // The program itself is never written: the build is found from its path, in the Info.json one
    // level above the MacOS folder.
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
        // Clears the previous row's file, so that the row without one really finds none. On the
        // first row there is nothing to remove, which fs::remove answers with false instead of an
        // error.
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
    constexpr platform::Dependency<UnbuiltKey<"PendingModel">> pending;
    // Read twice on purpose: both readings return the value named after the key, but only the
    // first adds an issue.
    EXPECT_EQ(values[pending], UnbuiltDependency{"PendingModel"});
    EXPECT_EQ(values[pending], UnbuiltDependency{"PendingModel"});
    EXPECT_EQ(registry.issues(), (Lines{"Unimplemented: 'PendingModel'"})) << "once, when first resolved";
}

} // namespace
} // namespace mirelund::app
