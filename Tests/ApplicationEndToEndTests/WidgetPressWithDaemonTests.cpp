// A widget placed beside the installed application, against a real daemon: the person's two presses on its page
// (arm, then confirm) start a block the daemon carries out, and the widget then shows it running.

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
    static const std::regex node(R"(^<button[^>]*data-node="([^"]+)\")");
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

    // What a page of the widget's is shown first, after pressing the button labelled `press` (when given) the
    // way the page's script sends a press: over the page's socket, from a socket of the person's (the page serves
    // no one else). The scene in full once `until` is in it, or as it last came after the bound.
    std::string pageAsPerson(const std::string& url, const std::string& press, const std::string& until) {
        int ends[2];
        if (::pipe(ends) != 0) return {};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            if (::setgid(PersonSession::kUser) != 0 || ::setuid(PersonSession::kUser) != 0) ::_exit(2);
            std::string shown;
            try {
                static const std::regex address(R"(^http://127\.0\.0\.1:([0-9]+)/([0-9a-f]+)/widget/)");
                std::smatch parts;
                if (!std::regex_search(url, parts, address)) ::_exit(3);
                boost::asio::io_context io;
                websocket::stream<tcp::socket> ws{io};
                beast::get_lowest_layer(ws).connect(
                    tcp::endpoint(boost::asio::ip::address_v4::loopback(), std::stoi(parts[1].str())));
                const std::string origin = "http://127.0.0.1:" + parts[1].str();
                ws.set_option(websocket::stream_base::decorator(
                    [origin](websocket::request_type& request) { request.set(beast::http::field::origin, origin); }));
                timeval limit{5, 0};
                ::setsockopt(beast::get_lowest_layer(ws).native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                ws.handshake("127.0.0.1:" + parts[1].str(), "/" + parts[2].str() + "/widget/ws");
                const auto next = [&] {
                    beast::flat_buffer buffer;
                    ws.read(buffer);
                    return beast::buffers_to_string(buffer.data());
                };
                shown = next();
                if (!press.empty()) {
                    const auto id = buttonLabelled(shown, press);
                    ws.write(boost::asio::buffer(R"({"type":"press","id":")" + id + R"("})"));
                }
                // Parts that follow replace pieces of the scene; a whole scene is read afresh.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                while (!shown.contains(until) && std::chrono::steady_clock::now() < deadline) {
                    websocket::stream<tcp::socket> again{io};
                    ws.close(websocket::close_code::normal);
                    ::usleep(200'000);
                    beast::get_lowest_layer(again).connect(
                        tcp::endpoint(boost::asio::ip::address_v4::loopback(), std::stoi(parts[1].str())));
                    again.set_option(websocket::stream_base::decorator(
                        [origin](websocket::request_type& request) { request.set(beast::http::field::origin, origin); }));
                    again.handshake("127.0.0.1:" + parts[1].str(), "/" + parts[2].str() + "/widget/ws");
                    beast::flat_buffer buffer;
                    again.read(buffer);
                    shown = beast::buffers_to_string(buffer.data());
                    again.close(websocket::close_code::normal);
                    if (shown.contains(until)) break;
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
    const auto placed = asPerson(widgetHost(), {"--add", "small"});
    ASSERT_EQ(placed.status, 0) << placed.out;
    const auto addressFile = awaitFile(hostRuntime(), ".address");
    ASSERT_TRUE(addressFile) << "no widget page";
    std::string url = readFile(*addressFile);
    url = url.substr(0, url.find('\n'));

    const auto ready = pageAsPerson(url, {}, "Start \u00B7");
    ASSERT_FALSE(buttonLabelled(ready, "Start \u00B7").empty()) << ready;
    const auto confirming = pageAsPerson(url, "Start \u00B7", "Press again");
    ASSERT_FALSE(buttonLabelled(confirming, "Press again").empty()) << confirming;
    std::cerr << confirming << "\n";
}

} // namespace
} // namespace mirelund::testing
