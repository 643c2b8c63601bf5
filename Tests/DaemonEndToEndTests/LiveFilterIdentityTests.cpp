// How the live filter knows a blocked app's process however it is started or copied: through the dynamic
// loader, as a copy whose content is new, or through the launcher script its desktop entry runs. Real connections in a network namespace of the test's own, with
// MirelundFilter on its live platform beside the daemon. Root only; skipped with the reason elsewhere.

#include "DaemonEndToEndTests/LiveFilterSessionTest.h"
#include "Platform/AppIdentity/TeamTag.h"
#include "Platform/Process/Subprocess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace mirelund::daemon::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kLoader = "/lib64/ld-linux-x86-64.so.2";

class LiveFilterIdentityTest : public LiveFilterSessionTest {
protected:
    void SetUp() override {
        if (!fs::exists(kLoader)) GTEST_SKIP() << kLoader << " is not this machine's loader";
        LiveFilterSessionTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(awaitReport([](const FilterReport& report) { return report.ruleCount == 0; })) << logs();
    }

    // A program of the user's that runs `app` through the dynamic loader, with its own arguments.
    [[nodiscard]] fs::path throughTheLoader(const fs::path& app, const std::string& name) const {
        const auto launcher = installation.root() / "home/user" / name;
        platform::testing::writeFile(launcher, "#!/bin/sh\nexec " + kLoader.string() + " " + app.string() + " \"$@\"\n",
                                     0755);
        return launcher;
    }

    // A copy of `app` with one byte appended: content no app has, and the app's build-id.
    [[nodiscard]] fs::path appendedCopy(const fs::path& app, const std::string& name) const {
        const auto copy = installation.root() / "home/user/Downloads" / name;
        fs::copy_file(app, copy);
        std::ofstream(copy, std::ios::binary | std::ios::app) << '\0';
        fs::permissions(copy, fs::perms(0755));
        return copy;
    }
};

[[nodiscard]] bool refusedAtOnce(const std::string& line) {
    return line == "failed refused" || line == "failed reset" || line == "failed unreachable";
}

TEST_F(LiveFilterIdentityTest, ABlockedAppIsRefusedThroughTheLoaderAndAsACopyWithAByteAppended) {
    startSession(
        StartSessionRequest{.domains = {"blocked.example"}, .duration = 600, .apps = {StandInApps::alphaRule()}}, 2);
    if (HasFatalFailure()) return;

    const auto appended = appendedCopy(apps->alpha(), "alpha-plus-one");
    struct Case {
        const char* name;
        fs::path app;
        bool passes;
    };
    const Case cases[] = {
        {"the blocked app", apps->alpha(), false},
        {"the blocked app through the loader", throughTheLoader(apps->alpha(), "alpha-by-loader"), false},
        {"a copy with a byte appended", appended, false},
        {"that copy through the loader", throughTheLoader(appended, "copy-by-loader"), false},
        {"an open app through the loader", throughTheLoader(apps->bravo(), "bravo-by-loader"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = StandInApps::attempt(c.app, "tcp", NetworkSandbox::farAddress, NetworkSandbox::echoPort);
        if (c.passes) EXPECT_EQ(line, "ok tcp");
        else EXPECT_TRUE(refusedAtOnce(line)) << line;
    }
}

TEST_F(LiveFilterIdentityTest, AnAppStartedThroughItsLauncherScriptIsRefusedAsTheApp) {
    startSession(StartSessionRequest{.domains = {"blocked.example"},
                                     .duration = 600,
                                     .apps = {StandInApps::charlieRule(), StandInApps::deltaRule()}},
                 3);
    if (HasFatalFailure()) return;

    struct Case {
        const char* name;
        fs::path app;
        bool passes;
    };
    const Case cases[] = {
        {"a launcher that execs its program by path", apps->charlieLauncher(), false},
        {"a launcher whose program its package's list names", apps->deltaLauncher(), false},
        {"an app no rule names", apps->bravo(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = StandInApps::attempt(c.app, "tcp", NetworkSandbox::farAddress, NetworkSandbox::echoPort);
        if (c.passes) EXPECT_EQ(line, "ok tcp");
        else EXPECT_TRUE(refusedAtOnce(line)) << line;
    }
}

// Debian's chromium as a person starts it: its desktop entry runs /usr/bin/chromium, a shell script that execs
// /usr/lib/chromium/chromium. The sandbox root gets the entry and the launcher, and the browser as a link to the
// machine's, with no package lists: the launcher alone leads to the browser. The browser loads a page of the far
// side once before the session and not during it, when the filter drops its flows by the app rule.
TEST_F(LiveFilterIdentityTest, DebiansChromiumStartedThroughItsLauncherLosesItsNetworkWhenBlocked) {
    const fs::path entry = "/usr/share/applications/chromium.desktop";
    const fs::path launcher = "/usr/bin/chromium";
    const fs::path browser = "/usr/lib/chromium/chromium";
    if (!fs::exists(entry) || !fs::exists(launcher) || !fs::exists(browser))
        GTEST_SKIP() << "Debian's chromium is not installed";
    const auto& root = installation.root();
    for (const auto& file : {entry, launcher, browser})
        fs::create_directories(root / file.parent_path().relative_path());
    fs::copy_file(entry, root / entry.relative_path());
    fs::copy_file(launcher, root / launcher.relative_path());
    std::error_code linked;
    fs::create_hard_link(browser, root / browser.relative_path(), linked);
    if (linked) GTEST_SKIP() << "the browser cannot be linked into the sandbox root: " << linked.message();
    ASSERT_TRUE(daemon->await([&] {
        return platform::testing::contentsOf(filterLog()).contains("installed apps indexed: 5");
    })) << logs();

    const auto load = [&] {
        const std::string arguments[] = {"--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--user-data-dir=" + (root / "chromium-profile").string(),
                                         "--dump-dom",
                                         std::string("http://") + NetworkSandbox::farAddress + "/"};
        auto run = platform::Subprocess::spawn(launcher, arguments);
        if (!run) return run.error().describe();
        if (!run->pumpUntil(platform::PumpGoal::exited, std::chrono::steady_clock::now() + kSafetyBound)
                 .value_or(false))
            return std::string("the browser did not end");
        // The far side's page is "ok", which the browser dumps inside its markup.
        return run->output().contains(">ok<") ? std::string("loaded") : std::string("refused");
    };
    EXPECT_EQ(load(), "loaded");

    startSession(
        StartSessionRequest{
            .domains = {"blocked.example"},
            .duration = 600,
            .apps = {AppRule{.bundleID = "chromium", .teamID = platform::teamTag("local:0"), .name = "Chromium"}}},
        2);
    if (HasFatalFailure()) return;
    EXPECT_EQ(load(), "refused");
    // Refused for being the blocked app, not for anything else that could keep a page from loading.
    EXPECT_TRUE(platform::testing::contentsOf(filterLog()).contains("app rule: dropped a flow")) << logs();
    EXPECT_EQ(StandInApps::attempt(apps->bravo(), "tcp", NetworkSandbox::farAddress, NetworkSandbox::echoPort),
              "ok tcp");
}

} // namespace
} // namespace mirelund::daemon::testing
