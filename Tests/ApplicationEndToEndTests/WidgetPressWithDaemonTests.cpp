// A widget placed from the installed application's "Add Widget", against a real daemon: the person's two presses
// on its page (arm, then confirm) start a block the daemon carries out, and the widget then shows it running.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "Platform/Instance/ControlFolder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mirelund::testing {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

const fs::path kShots = MIRELUND_WIDGET_PRESS_SCREENSHOTS;

[[nodiscard]] std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The identity of the button whose markup holds `label`; empty when none does.
[[nodiscard]] std::string buttonLabelled(const std::string& markup, const std::string& label) {
    const auto at = markup.find(label);
    if (at == std::string::npos) return {};
    const auto button = markup.rfind("<button", at);
    if (button == std::string::npos) return {};
    static const std::regex node(R"(^<button[^>]*data-id="([^"]+)\")");
    std::smatch found;
    const std::string tag = markup.substr(button, markup.find('>', button) + 1 - button);
    return std::regex_search(tag, found, node) ? found[1].str() : std::string();
}

class WidgetPressWithDaemon : public InstalledBundleTest {
protected:
    void SetUp() override {
        InstalledBundleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::copy_file(kBundlePrograms / "MirelundWidgets", widgetHost());
        // The person's data under this root (their lists, the widgets' records) is theirs to write.
        const auto personData = root() / home().relative_path();
        fs::create_directories(personData);
        ::chown(personData.c_str(), PersonSession::kUser, PersonSession::kUser);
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

    [[nodiscard]] fs::path home() const { return session.controlFolder().parent_path().parent_path() / "home"; }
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

    // The first file in `folder` whose name ends with `suffix`, once there is one within the bound.
    [[nodiscard]] std::optional<fs::path> awaitFile(const fs::path& folder, const std::string& suffix) const {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                if (entry.path().filename().string().ends_with(suffix)) return entry.path();
            }
            ::usleep(50'000);
        }
        return std::nullopt;
    }

    // The widget's own window: the small one among the person's browser windows, once it shows.
    [[nodiscard]] std::string widgetWindow() const {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        static const std::regex size(R"(Geometry: ([0-9]+)x([0-9]+))");
        while (std::chrono::steady_clock::now() < deadline) {
            const auto found = session.desktop().run("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "Mirelund"});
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

    // A program of the bundle run to its end as the person, in the environment the command gets.
    Outcome asPerson(const fs::path& program, std::vector<std::string> arguments) {
        const auto runtime = session.controlFolder().parent_path();
        std::vector<std::string> words{"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env", "-i",
                                       "HOME=" + (runtime.parent_path() / "home").string(),
                                       "XDG_RUNTIME_DIR=" + runtime.string(),
                                       "DISPLAY=" + session.desktop().display(),
                                       "DBUS_SESSION_BUS_ADDRESS=" + session.busAddress(),
                                       "MIRELUND_ROOT=" + root().string(), "PATH=/usr/bin:/bin", program.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        auto process = platform::Subprocess::spawn("/usr/bin/setpriv", words).value();
        const auto ended = PersonSession::awaitEnd(process);
        return {ended ? ended->status : -1, process.output()};
    }

    // What a page (the widget's, or the application's) is shown first, after pressing the button labelled `press`
    // (when given) the way the page's script sends a press: over the page's socket, from a socket of the person's
    // (the page serves no one else). The scene in full once `until` is in it, or as it last came after the bound;
    // with no `until`, as it came once the press went.
    std::string pageAsPerson(const std::string& url, const std::string& press, const std::string& until,
                             std::chrono::seconds pressEvery = PersonSession::kBound) {
        int ends[2];
        if (::pipe(ends) != 0) return {};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            if (::setgid(PersonSession::kUser) != 0 || ::setuid(PersonSession::kUser) != 0) ::_exit(2);
            std::string shown;
            try {
                static const std::regex address(R"(^http://127\.0\.0\.1:([0-9]+)/([0-9a-f]+)/([A-Za-z0-9_-]+)/)");
                std::smatch parts;
                if (!std::regex_search(url, parts, address)) throw std::runtime_error("no address in " + url);
                const auto port = std::stoi(parts[1].str());
                const std::string origin = "http://127.0.0.1:" + parts[1].str();
                boost::asio::io_context io;
                const auto open = [&] {
                    auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
                    beast::get_lowest_layer(*ws).connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
                    timeval limit{5, 0};
                    ::setsockopt(beast::get_lowest_layer(*ws).native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit,
                                 sizeof limit);
                    ws->set_option(websocket::stream_base::decorator(
                        [origin](websocket::request_type& request) { request.set(beast::http::field::origin, origin); }));
                    ws->handshake("127.0.0.1:" + parts[1].str(), "/" + parts[2].str() + "/" + parts[3].str() + "/ws");
                    return ws;
                };
                // A page that opens is sent the whole scene first.
                const auto fresh = [&] {
                    auto ws = open();
                    beast::flat_buffer buffer;
                    ws->read(buffer);
                    ws->close(websocket::close_code::normal);
                    return beast::buffers_to_string(buffer.data());
                };
                // Each look opens the page afresh, which is sent the whole scene first; the button is pressed at
                // most once per `pressEvery`, as a person presses again when nothing came of a press.
                const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
                std::optional<std::chrono::steady_clock::time_point> pressed;
                for (;;) {
                    auto ws = open();
                    beast::flat_buffer buffer;
                    ws->read(buffer);
                    shown = beast::buffers_to_string(buffer.data());
                    const auto now = std::chrono::steady_clock::now();
                    if ((until.empty() ? pressed.has_value() : shown.contains(until)) || now >= deadline) break;
                    const auto id = press.empty() ? std::string() : buttonLabelled(shown, press);
                    if (!id.empty() && (!pressed || now - *pressed >= pressEvery)) {
                        ws->write(boost::asio::buffer(R"({"type":"press","id":")" + id + R"("})"));
                        pressed = now;
                    }
                    ws->close(websocket::close_code::normal);
                    ::usleep(100'000);
                }
            } catch (const std::exception& error) {
                shown += std::string("\n[page: ") + error.what() + "]";
            }
            (void)!::write(ends[1], shown.data(), shown.size());
            ::_exit(0);
        }
        ::close(ends[1]);
        std::string shown;
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, std::size_t(n));
        ::close(ends[0]);
        ::waitpid(child, nullptr, 0);
        return shown;
    }
};

TEST_F(WidgetPressWithDaemon, ArmingThenConfirmingStartsABlockAndTheWidgetShowsItRunning) {
    // The application, started hidden by the command, starts the widget host from its bundle.
    ASSERT_EQ(command({"time-left"}).status, 0) << command({"time-left"}, false).out;
    ASSERT_TRUE(awaitFile(hostRuntime(), "control")) << "the widget host did not start";
    // The person opens the app window and places a small widget with its "Add Widget".
    ASSERT_EQ(asPerson(contents() / "MacOS/Mirelund", {}).status, 0);
    std::string appPage = readFile(session.controlFolder().parent_path() / "com.example.mirelund.view-host");
    appPage = appPage.substr(0, appPage.find('\n')) + "settings/";
    const auto added = pageAsPerson(appPage, "Small", {});
    ASSERT_FALSE(buttonLabelled(added, "Small").empty()) << added;
    const auto addressFile = awaitFile(hostRuntime(), ".address");
    ASSERT_TRUE(addressFile) << "no widget page";
    std::string url = readFile(*addressFile);
    url = url.substr(0, url.find('\n')) + "widget/";

    // The person's chosen list, as the application keeps it: the widget now offers to start it. Their data
    // lives under this root.
    std::optional<fs::path> listsFile;
    for (const auto& entry : fs::recursive_directory_iterator(root() / home().relative_path())) {
        if (entry.path().filename() == "lists.json") listsFile = entry.path();
    }
    ASSERT_TRUE(listsFile) << "the application kept no lists";
    const auto lists = readFile(*listsFile);
    static const std::regex socialID(R"re("id" *: *"([0-9A-Fa-f-]{36})",\s*"name" *: *"Social")re");
    std::smatch social;
    ASSERT_TRUE(std::regex_search(lists, social, socialID)) << lists;
    const auto preferences = home() / ".config/com.example.mirelund.app.json";
    platform::testing::writeFile(preferences, "{\"selectedListIDs\": [\"" + social[1].str() + "\"]}\n");
    ::chown(preferences.c_str(), PersonSession::kUser, PersonSession::kUser);

    const auto ready = pageAsPerson(url, {}, "Start \u00B7");
    ASSERT_FALSE(buttonLabelled(ready, "Start \u00B7").empty()) << ready;
    const auto confirming = pageAsPerson(url, "Start \u00B7", "Press again");
    ASSERT_FALSE(buttonLabelled(confirming, "Press again").empty()) << confirming;
    EXPECT_TRUE(confirming.contains("Can&#39;t be stopped early")) << confirming;

    // A second press within a second of the first starts nothing: the person presses again until it takes.
    const auto running = pageAsPerson(url, "Press again", ":WidgetCountdown\"", std::chrono::seconds(2));
    EXPECT_TRUE(running.contains(":WidgetCountdown\"")) << running;
    EXPECT_TRUE(running.contains(":WidgetRunningProgress\"")) << running;
    EXPECT_FALSE(running.contains("<button")) << running;
    EXPECT_TRUE(running.contains("Social")) << running;
    EXPECT_TRUE(readFile(root() / "etc/hosts").contains("# BEGIN MIRELUND")) << readFile(root() / "etc/hosts");
    const auto left = command({"time-left"});
    EXPECT_TRUE(std::regex_search(left.out, std::regex("\u201CSocial\u201D stays blocked until about"))) << left.out;
    const auto window = widgetWindow();
    ASSERT_FALSE(window.empty()) << "no widget window";
    // The browser draws the page a while after its window maps: shot again until the face is drawn.
    const auto shot = (kShots / "running.png").string();
    const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
    std::optional<std::string> colours;
    do {
        ASSERT_TRUE(session.desktop().run("/usr/bin/import", {"-window", window, shot}));
        colours = session.desktop().run("/usr/bin/convert", {shot, "-format", "%k", "info:"});
    } while ((!colours || std::stoi(*colours) < 16) && std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(colours ? std::stoi(*colours) : 0, 16) << "the widget's window shows no face";
}

} // namespace
} // namespace mirelund::testing
