// A widget placed from the installed application's "Add Widget", against a real daemon: the person's two presses
// on its page (arm, then confirm) start a block the daemon carries out, and the widget then shows it running.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "ApplicationEndToEndTests/PageAsPerson.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mirelund::testing {
namespace {

const fs::path kShots = MIRELUND_WIDGET_PRESS_SCREENSHOTS;

using platform::testing::contentsOf;

class WidgetPressWithDaemon : public InstalledBundleTest {
protected:
    void SetUp() override {
        InstalledBundleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::copy_file(kBundlePrograms / "MirelundWidgets", widgetHost());
        fs::create_directories(kShots);
    }
    void TearDown() override {
        // The widget host outlives the application, as a user service does; it is this test's to end.
        for (const auto pid : hostProcesses()) ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (!hostProcesses().empty() && std::chrono::steady_clock::now() < deadline) ::usleep(20'000);
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    [[nodiscard]] fs::path widgetHost() const { return contents() / "MacOS/MirelundWidgets"; }
    [[nodiscard]] fs::path hostRuntime() const {
        return session.controlFolder().parent_path() / "com.example.mirelund.app.widgets";
    }

    [[nodiscard]] std::vector<pid_t> hostProcesses() const {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) == widgetHost()) found.push_back(std::stoi(name));
        }
        return found;
    }

    // The widget's own window: the small one among the person's browser windows, once it shows.
    [[nodiscard]] std::string widgetWindow() const {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        static const std::regex size(R"(Geometry: ([0-9]+)x([0-9]+))");
        while (std::chrono::steady_clock::now() < deadline) {
            const auto found =
                session.desktop().run("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "Mirelund"});
            std::istringstream ids(found.value_or(""));
            for (std::string id; std::getline(ids, id);) {
                const auto geometry = session.desktop().run("/usr/bin/xdotool", {"getwindowgeometry", id});
                std::smatch measured;
                if (geometry && std::regex_search(*geometry, measured, size) && std::stoi(measured[1].str()) <= 400) {
                    return id;
                }
            }
            ::usleep(200'000);
        }
        return {};
    }

    // The person's small widget, placed with the app window's "Add Widget" and offering to start their chosen
    // list; `url` is its page.
    void placeWidgetOfferingSocial(std::string& url) {
        // The application, started hidden by the command, starts the widget host from its bundle.
        ASSERT_EQ(command({"time-left"}).status, 0) << command({"time-left"}, false).out;
        ASSERT_TRUE(PersonSession::awaitFile(hostRuntime(), "control")) << "the widget host did not start";
        // The person opens the app window and places a small widget with its "Add Widget".
        auto opening = launch();
        const auto opened = PersonSession::awaitEnd(opening);
        ASSERT_TRUE(opened && opened->status == 0) << opening.output();
        const auto appPage = scenePage("settings");
        const auto added = pageAsPerson(appPage, "Small", {});
        ASSERT_FALSE(controlLabelled(added, "Small").empty()) << added;
        const auto addressFile = PersonSession::awaitFile(hostRuntime(), ".address");
        ASSERT_TRUE(addressFile) << "no widget page";
        url = contentsOf(*addressFile);
        url = url.substr(0, url.find('\n')) + "widget/";

        // The person's chosen list, as the application keeps it: the widget now offers to start it. Their data
        // lives under this root.
        const auto listsFile = personFile("lists.json");
        ASSERT_TRUE(listsFile) << "the application kept no lists";
        const auto lists = contentsOf(*listsFile);
        static const std::regex socialID(R"re("id" *: *"([0-9A-Fa-f-]{36})",\s*"name" *: *"Social")re");
        std::smatch social;
        ASSERT_TRUE(std::regex_search(lists, social, socialID)) << lists;
        const auto preferences = home() / ".config/com.example.mirelund.app.json";
        platform::testing::writeFile(preferences, "{\"selectedListIDs\": [\"" + social[1].str() + "\"]}\n");
        ::chown(preferences.c_str(), PersonSession::kUser, PersonSession::kUser);

        const auto ready = pageAsPerson(url, {}, shows("Start \u00B7"));
        ASSERT_FALSE(controlLabelled(ready, "Start \u00B7").empty()) << ready;
    }

    // A file the application keeps under the person's data, by name.
    [[nodiscard]] std::optional<fs::path> personFile(std::string_view name) const {
        for (const auto& entry : fs::recursive_directory_iterator(personData())) {
            if (entry.path().filename() == name) return entry.path();
        }
        return std::nullopt;
    }
};

TEST_F(WidgetPressWithDaemon, ArmingThenConfirmingStartsABlockAndTheWidgetShowsItRunning) {
    std::string url;
    ASSERT_NO_FATAL_FAILURE(placeWidgetOfferingSocial(url));
    const auto confirming = pageAsPerson(url, "Start \u00B7", shows("Press again"));
    ASSERT_FALSE(controlLabelled(confirming, "Press again").empty()) << confirming;
    EXPECT_TRUE(confirming.contains("Can&#39;t be stopped early")) << confirming;

    // A second press within a second of the first starts nothing: the person presses again until it takes.
    const auto running = pageAsPerson(url, "Press again", shows(":WidgetCountdown\""), std::chrono::seconds(2));
    EXPECT_TRUE(running.contains(":WidgetCountdown\"")) << running;
    EXPECT_TRUE(running.contains(":WidgetRunningProgress\"")) << running;
    EXPECT_FALSE(running.contains("<button")) << running;
    EXPECT_TRUE(running.contains("Social")) << running;
    EXPECT_TRUE(contentsOf(root() / "etc/hosts").contains("# BEGIN MIRELUND")) << contentsOf(root() / "etc/hosts");
    const auto left = command({"time-left"});
    EXPECT_TRUE(std::regex_search(left.out, std::regex("\u201CSocial\u201D stays blocked until about"))) << left.out;
    const auto window = widgetWindow();
    ASSERT_FALSE(window.empty()) << "no widget window";
    EXPECT_TRUE(session.desktop().screenshotDrawn(window, kShots / "running.png"))
        << "the widget's window shows no face";
}

TEST_F(WidgetPressWithDaemon, ARefusalOnTheWidgetReadsInThisSystemsWords) {
    std::string url;
    ASSERT_NO_FATAL_FAILURE(placeWidgetOfferingSocial(url));
    // The application refuses starts with a sentence that names where the person finds Mirelund; the widget
    // shows that sentence when they press.
    const auto snapshotFile = personFile("widget-snapshot.json");
    ASSERT_TRUE(snapshotFile) << "the application wrote nothing for the widgets";
    auto snapshot = contentsOf(*snapshotFile);
    ASSERT_TRUE(snapshot.starts_with("{") && !snapshot.contains("\"refusal\"")) << snapshot;
    snapshot.insert(1, "\"refusal\":\"Restart your Mac to finish updating Mirelund.\",");
    platform::testing::writeFile(*snapshotFile, snapshot);
    ::chown(snapshotFile->c_str(), PersonSession::kUser, PersonSession::kUser);

    const auto notice = pageAsPerson(url, "Start \u00B7", shows("to finish updating"));
    EXPECT_TRUE(notice.contains("Restart your computer to finish updating Mirelund.")) << notice;
    EXPECT_FALSE(notice.contains("your Mac")) << notice;
    const auto window = widgetWindow();
    ASSERT_FALSE(window.empty()) << "no widget window";
    EXPECT_TRUE(session.desktop().screenshotDrawn(window, kShots / "refusal.png"))
        << "the widget's window shows no face";
}

} // namespace
} // namespace mirelund::testing
