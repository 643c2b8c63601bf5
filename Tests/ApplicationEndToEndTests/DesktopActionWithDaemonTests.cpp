// The desktop entry's actions end to end, against the installed application and a real daemon: an action runs
// the command with no terminal, so the application asks its question in a window of its own, which the person
// answers by pressing Start in the page, and shows the answer, or the refusal, as a desktop notification.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "Fixtures/PrivateSessionBus.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace mirelund::testing {
namespace {

const fs::path kDesktopActionShots = MIRELUND_DESKTOP_ACTION_SCREENSHOTS;

class DesktopActionWithDaemon : public InstalledBundleTest {
protected:
    void TearDown() override {
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    // The Exec of the desktop entry's action, as the desktop runs it.
    [[nodiscard]] static std::vector<std::string> actionArguments(const std::string& action) {
        std::ifstream entry(MIRELUND_DESKTOP_ENTRY);
        std::string line;
        bool inAction = false;
        while (std::getline(entry, line)) {
            if (line.starts_with('[')) inAction = line == "[Desktop Action " + action + "]";
            if (!inAction || !line.starts_with("Exec=")) continue;
            std::istringstream words(line.substr(5));
            std::vector<std::string> arguments{std::istream_iterator<std::string>(words), {}};
            return {arguments.begin() + 1, arguments.end()};
        }
        return {};
    }

    // Waits, within the bound, for the server to have been sent `count` notices.
    [[nodiscard]] static std::vector<ReceivedNotice> awaitNotices(const NotificationServerOnBus& server,
                                                                  std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (server.received().size() < count && std::chrono::steady_clock::now() < deadline) ::usleep(50'000);
        return server.received();
    }

    // Waits, within the bound, until the window shows the accent of a prominent button at (x, y).
    [[nodiscard]] bool awaitAccent(const std::string& window, int x, int y) const {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto pixel = session.desktop().run(
                "/usr/bin/import", {"-window", window, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                                    "-depth", "8", "txt:-"});
            const auto hash = pixel ? pixel->rfind('#') : std::string::npos;
            if (hash != std::string::npos && hash + 7 <= pixel->size()) {
                const auto channel = [&](int i) {
                    return static_cast<int>(std::strtol(pixel->substr(hash + 1 + 2 * i, 2).c_str(), nullptr, 16));
                };
                if (channel(2) > 150 && channel(0) < 60) return true;
            }
            ::usleep(100'000);
        }
        return false;
    }

    [[nodiscard]] bool hostsBlock() const {
        std::ifstream file(root() / "etc/hosts");
        std::stringstream read;
        read << file.rdbuf();
        return read.str().contains("# BEGIN MIRELUND");
    }
};

TEST_F(DesktopActionWithDaemon, AsksInAWindowAndShowsTheAnswerAsANotice) {
    NotificationServerOnBus notices(session.busAddress(), {"body"});
    ASSERT_TRUE(notices.ready());
    fs::create_directories(kDesktopActionShots);
    // A tray host, so that the question's window is the only one.
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch({"--hidden"});
    ASSERT_EQ(tray.registrations(1).size(), 1u) << app.output();

    auto start = actionArguments("start-session");
    ASSERT_EQ(start, (std::vector<std::string>{"start", "--desktop"}));
    // The lists chosen in the menu are none yet: the action names one, as a person's own action might.
    start.insert(start.end(), {"--list", "social", "--minutes", "30"});
    auto asking = startCommand(start);
    ASSERT_TRUE(PersonSession::awaitLog(app, "window question opened")) << app.output();
    const auto window = session.desktop().awaitWindow({"--onlyvisible", "--class", "Mirelund"});
    ASSERT_FALSE(window.empty()) << app.output();

    // "Start" sits at the window's lower right: once the page has painted its accent there, the person looks and
    // presses it.
    const auto geometry = session.desktop().run("/usr/bin/xdotool", {"getwindowgeometry", window});
    std::smatch size;
    ASSERT_TRUE(geometry && std::regex_search(*geometry, size, std::regex("Geometry: ([0-9]+)x([0-9]+)")));
    const int x = std::stoi(size[1]) - 50;
    const int y = std::stoi(size[2]) - 36;
    ASSERT_TRUE(awaitAccent(window, x, y)) << app.output();
    EXPECT_TRUE(session.desktop().screenshot(kDesktopActionShots / "question.png"));
    const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
    while (!asking.termination() && std::chrono::steady_clock::now() < deadline) {
        (void)session.desktop().run(
            "/usr/bin/xdotool", {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
        (void)asking.pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    }
    const auto answered = PersonSession::awaitEnd(asking);
    ASSERT_TRUE(answered) << app.output();
    EXPECT_EQ(answered->status, 0) << asking.output() << app.output();
    EXPECT_TRUE(hostsBlock()) << daemon->output();
    EXPECT_TRUE(PersonSession::awaitLog(app, "window question closed")) << app.output();

    const auto started = awaitNotices(notices, 1);
    ASSERT_EQ(started.size(), 1u) << app.output();
    EXPECT_EQ(started[0].summary, "Start a Session");
    EXPECT_TRUE(std::regex_match(started[0].body, std::regex("Blocking \u201CSocial\u201D for 30 minutes, until about "
                                                             "[0-9:]+( ?[AP]M)?\\. It can't be stopped early\\.")))
        << started[0].body;
    EXPECT_EQ(started[0].body + "\n", asking.output()) << "the command says what the notice shows";

    const auto left = command(actionArguments("time-left"));
    EXPECT_EQ(left.status, 0);
    // A second start is refused before any question: only the notice tells the person.
    const auto again = command(actionArguments("start-session"), false);
    EXPECT_EQ(again.status, 1);
    const auto told = awaitNotices(notices, 3);
    ASSERT_EQ(told.size(), 3u) << app.output();
    EXPECT_EQ(told[1].summary, "Get Time Left");
    EXPECT_TRUE(
        std::regex_match(told[1].body, std::regex("\u201CSocial\u201D stays blocked until about [0-9:]+( ?[AP]M)?, "
                                                  "30 minutes from now\\. It cannot be ended early\\.")))
        << told[1].body;
    EXPECT_EQ(told[2].summary, "Start a Session");
    EXPECT_TRUE(told[2].body.starts_with("A session is already running")) << told[2].body;
    const auto firstQuestion = app.output().find("window question opened");
    EXPECT_EQ(app.output().find("window question opened", firstQuestion + 1), std::string::npos)
        << "no second question";
}

} // namespace
} // namespace mirelund::testing
