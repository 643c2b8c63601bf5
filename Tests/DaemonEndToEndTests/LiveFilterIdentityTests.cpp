// How the live filter knows a blocked app's process however it is started or copied: through the dynamic
// loader, as a copy whose content is new, or through the launcher script its desktop entry runs. Real connections in a network namespace of the test's own, with
// MirelundFilter on its live platform beside the daemon. Root only; skipped with the reason elsewhere.

#include "DaemonEndToEndTests/LiveFilterSessionTest.h"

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
    struct Case { const char* name; fs::path app; bool passes; };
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

    struct Case { const char* name; fs::path app; bool passes; };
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

} // namespace
} // namespace mirelund::daemon::testing
