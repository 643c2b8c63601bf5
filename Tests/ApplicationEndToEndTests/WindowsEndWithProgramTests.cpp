// No window outlives its program: however the installed application ends (its popover's Quit, SIGTERM, SIGINT,
// SIGKILL), its app window's and popover's browsers, with every process of theirs, are gone within 2 s; the widget
// host, a user service that outlives the application, keeps its widget until it ends too, and then the widget's
// browser goes the same way. A launch after a kill opens its window afresh, with nothing stale left to end.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "ApplicationEndToEndTests/PageAsPerson.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mirelund::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kWindowsEndWithin = 2s;

// A process of /proc as far as these tests ask: its session and command line; zombies are left out.
struct Listed {
    pid_t pid = 0;
    pid_t session = 0;
    std::string commandLine; // words joined by '\0'
};

[[nodiscard]] std::vector<Listed> liveProcesses() {
    std::vector<Listed> listed;
    std::error_code error;
    // A process may end while it is read: what it left unread is passed over.
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = platform::testing::contentsOf(entry->path() / "stat");
        const auto command = stat.rfind(')');
        if (command == std::string::npos || command + 2 >= stat.size()) continue;
        std::istringstream fields(stat.substr(command + 2));
        std::string state, parent, group;
        Listed process{.pid = std::stoi(name)};
        fields >> state >> parent >> group >> process.session;
        if (state == "Z") continue;
        process.commandLine = platform::testing::contentsOf(entry->path() / "cmdline");
        listed.push_back(std::move(process));
    }
    return listed;
}

// How a program is ended, and for the application whether it was by its own Quit.
struct Ending {
    const char* name;
    int appSignal; // 0: the popover's Quit, pressed as its page sends a press
    int hostSignal;
};

class WindowsEndWithProgram : public InstalledBundleTest {
protected:
    void SetUp() override {
        InstalledBundleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::copy_file(kBundlePrograms / "MirelundWidgets", widgetHost());
    }
    void TearDown() override {
        for (const auto pid : widgetHosts()) ::kill(pid, SIGKILL);
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    [[nodiscard]] fs::path widgetHost() const { return contents() / "MacOS/MirelundWidgets"; }
    [[nodiscard]] fs::path hostRuntime() const {
        return session.controlFolder().parent_path() / "com.example.mirelund.app.widgets";
    }
    [[nodiscard]] std::vector<pid_t> widgetHosts() const {
        std::vector<pid_t> found;
        for (const auto& process : liveProcesses()) {
            std::error_code error;
            if (fs::read_symlink(fs::path("/proc") / std::to_string(process.pid) / "exe", error) == widgetHost())
                found.push_back(process.pid);
        }
        return found;
    }

    // The person's browsers (each the leader of its session) whose window identifier `window` selects.
    [[nodiscard]] std::set<pid_t> browsers(const std::function<bool(std::string_view window)>& window) const {
        const auto profiles = "--user-data-dir=" + (home() / ".local/state/mirelund/browser").string() + "/";
        std::set<pid_t> found;
        for (const auto& process : liveProcesses()) {
            const auto at = process.commandLine.find(profiles);
            if (at == std::string::npos || process.session != process.pid) continue;
            const auto start = at + profiles.size();
            if (window(
                    std::string_view(process.commandLine).substr(start, process.commandLine.find('\0', start) - start)))
                found.insert(process.pid);
        }
        return found;
    }
    [[nodiscard]] static bool isWidget(std::string_view window) { return window.starts_with("widget-"); }
    [[nodiscard]] static bool isAppWindow(std::string_view window) { return !isWidget(window); }

    // Waits, within the bound, until `count` browsers that `window` selects run; the ones that do.
    [[nodiscard]] std::set<pid_t> awaitBrowsers(const std::function<bool(std::string_view)>& window,
                                                std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        auto found = browsers(window);
        while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
            ::usleep(50'000);
            found = browsers(window);
        }
        return found;
    }

    // The processes still running, `within` after `since`, of the sessions the browsers `leaders` led: each
    // browser with its renderer, GPU, zygote and other helpers.
    [[nodiscard]] static std::vector<pid_t> leftAfter(const std::set<pid_t>& leaders,
                                                      std::chrono::steady_clock::time_point since,
                                                      std::chrono::milliseconds within = kWindowsEndWithin) {
        const auto left = [&] {
            std::vector<pid_t> running;
            for (const auto& process : liveProcesses()) {
                if (leaders.contains(process.session)) running.push_back(process.pid);
            }
            return running;
        };
        while (!left().empty() && std::chrono::steady_clock::now() < since + within) ::usleep(20'000);
        return left();
    }
};

TEST_F(WindowsEndWithProgram, EveryWayOfEndingLeavesNoBrowserOfTheProgramBehind) {
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    const Ending endings[] = {
        {"SIGKILL", SIGKILL, SIGKILL},
        // The launch after a kill finds nothing stale: the next row's windows open afresh.
        {"Quit", 0, SIGTERM},
        {"SIGTERM", SIGTERM, SIGINT},
        {"SIGINT", SIGINT, SIGKILL},
    };
    std::size_t launches = 0;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        ASSERT_TRUE(browsers([](std::string_view) { return true; }).empty()) << "a browser was left from before";
        // The person opens the application: its window shows, and it starts the widget host, which brings back
        // the widget placed in the first round.
        auto app = launch();
        ASSERT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
        ASSERT_TRUE(PersonSession::awaitFile(hostRuntime(), "control")) << "the widget host did not start";
        if (launches == 0) {
            auto adding = asPerson(widgetHost(), {"--add", "small"});
            ASSERT_TRUE(PersonSession::awaitEnd(adding)) << adding.output();
        }
        const auto widget = awaitBrowsers(isWidget, 1);
        ASSERT_EQ(widget.size(), 1u) << "the widget's window did not open";
        const auto hosts = widgetHosts();
        ASSERT_EQ(hosts.size(), 1u);
        const auto window = awaitBrowsers(isAppWindow, 1);
        ASSERT_EQ(window.size(), 1u) << app.output();
        // Each shown: a browser still starting ends only once its start-up is through. The popover comes last and
        // only once the others are shown, as it closes when another window takes the focus.
        const auto shown = [&](pid_t browser) {
            return !session.desktop().awaitWindow({"--onlyvisible", "--pid", std::to_string(browser)}).empty();
        };
        ASSERT_TRUE(shown(*window.begin()));
        ASSERT_TRUE(shown(*widget.begin()));

        const auto items = tray.registrations(++launches);
        ASSERT_EQ(items.size(), launches) << app.output();
        EXPECT_EQ(activateStatusItem(session.busAddress(), items.back().sender, 640, 24), "");
        ASSERT_TRUE(PersonSession::awaitLog(app, "window menubar opened")) << app.output();
        const auto appWindows = awaitBrowsers(isAppWindow, 2);
        ASSERT_EQ(appWindows.size(), 2u) << app.output();
        EXPECT_FALSE(app.output().contains("ending a browser left")) << app.output();
        for (const auto browser : appWindows) {
            if (!window.contains(browser)) ASSERT_TRUE(shown(browser));
        }

        const auto ended = std::chrono::steady_clock::now();
        if (ending.appSignal != 0) {
            ASSERT_TRUE(app.signal(ending.appSignal));
        } else {
            const auto pressed = pageAsPerson(scenePage("menubar"), "Quit", {});
            ASSERT_TRUE(pressed.contains(">Quit<")) << pressed;
        }
        EXPECT_EQ(leftAfter(appWindows, ended), std::vector<pid_t>{}) << "still running 2 s after the end";
        ASSERT_TRUE(PersonSession::awaitEnd(app)) << app.output();
        EXPECT_EQ(browsers(isWidget), widget) << "the widget stays while its host runs";

        const auto hostEnded = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(hosts.front(), ending.hostSignal), 0);
        EXPECT_EQ(leftAfter(widget, hostEnded), std::vector<pid_t>{}) << "still running 2 s after the host's end";
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (!widgetHosts().empty() && std::chrono::steady_clock::now() < deadline) ::usleep(20'000);
        ASSERT_TRUE(widgetHosts().empty()) << "the widget host did not end";
    }
}

} // namespace
} // namespace mirelund::testing
