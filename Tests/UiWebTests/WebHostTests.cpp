#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiHtml/HtmlRenderer.h"
#include "Platform/UiWeb/WebHost.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirelund::platform::ui::web {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// A loopback connection whose reads give up after a few seconds, so a host that hangs fails the test instead.
int connectTo(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// The page's markup after a message from the host, applied as the page applies it: a whole scene replaces it,
// and each part replaces the element that carries its identity. False when a part's place is not found.
bool applyToPage(std::string& page, const std::string& message) {
    if (message.starts_with(R"(<main id="scene">)")) {
        page = message;
        return true;
    }
    // The end of the element that starts at `at`: parts are div elements, and their text has no raw '<'.
    auto elementEnd = [](const std::string& markup, std::size_t at) {
        int depth = 0;
        for (std::size_t i = at; i < markup.size(); ++i) {
            if (markup.compare(i, 4, "<div") == 0) ++depth;
            else if (markup.compare(i, 6, "</div>") == 0 && --depth == 0) return i + 6;
        }
        return std::string::npos;
    };
    for (std::size_t at = 0; at < message.size();) {
        const auto end = elementEnd(message, at);
        const auto tagEnd = message.find('>', at);
        const auto node = message.find(" data-node=\"", at);
        if (end == std::string::npos || node == std::string::npos || node > tagEnd) return false;
        const std::string key = message.substr(node, message.find('"', node + 12) + 1 - node);
        const auto attribute = page.find(key);
        if (attribute == std::string::npos) return false;
        const auto start = page.rfind("<div", attribute);
        page.replace(start, elementEnd(page, start) - start, message, at, end - at);
        at = end;
    }
    return true;
}

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    return out;
}

class WebHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        onMain([this] {
            models = std::make_unique<ui::testing::FixtureModels>(tasks);
            models->lists.setNames(ui::testing::fixtureListNames(5));
            host = std::make_unique<ViewHost>(
                main, tasks, ViewHost::Clock{[] { return std::chrono::steady_clock::now().time_since_epoch(); }},
                Logger(sink, "com.example.mirelund.app", "ui"), EnvironmentValues{},
                ui::testing::fixtureScene(*models));
            host->start();
            web = std::make_unique<WebHost>(main, Logger(sink, "com.example.mirelund.app", "web"), options());
            web->addScene("main", *host, "Mirelund");
            auto started = web->start();
            ASSERT_TRUE(started) << started.error().describe();
            url = *started;
        });
        port = web->port();
        secret = url.substr(url.size() - 65, 64);
    }
    void TearDown() override {
        onMain([this] {
            web.reset();
            host.reset();
            models.reset();
        });
    }

    WebHostOptions options() const {
        WebHostOptions o;
        o.resources = MIRELUND_WEB_RESOURCES;
        o.addressFile = root.path() / "view-host";
        o.maxConnections = 4;
        o.maxMessageBytes = 1024;
        o.maxMessagesPerSecond = 40;
        return o;
    }

    template <class F>
    void onMain(F work) {
        std::promise<void> done;
        main.post([&] {
            work();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    // The status code of a GET (or `method`) of `target`, with the given Host and Origin (empty: none sent).
    int status(const std::string& target, const std::string& hostHeader, const std::string& origin,
               const std::string& method = "GET") {
        const int fd = connectTo(port);
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
        if (!origin.empty()) request += "Origin: " + origin + "\r\n";
        request += "Connection: close\r\n\r\n";
        EXPECT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
        const std::string response = readAll(fd);
        ::close(fd);
        if (!response.starts_with("HTTP/1.1 ")) return 0;
        return std::stoi(response.substr(9, 3));
    }

    std::string self() const { return "127.0.0.1:" + std::to_string(port); }

    // The scene as a page that loads now is sent it.
    std::string fullRender() {
        std::string markup;
        onMain([&] { markup = html::renderScene({&host->tree(), host->presentations(), {}}); });
        return markup;
    }

    // The identity of the shown button labelled `title`, and of the component whose part ends with `end`.
    std::string buttonNamed(const std::string& title) {
        std::string found;
        onMain([&] {
            for (const auto& identity : host->identities()) {
                const Node* node = host->find(identity);
                if (node->as<Button>() && !node->children.empty() && node->children.front().as<Text>() &&
                    node->children.front().as<Text>()->string == title)
                    found = identity;
            }
        });
        return found;
    }
    std::string componentEndingWith(const std::string& end) {
        std::string found;
        onMain([&] {
            for (const auto& identity : host->identities())
                if (identity.ends_with(end)) found = identity;
        });
        return found;
    }

    struct Page {
        boost::asio::io_context io;
        websocket::stream<tcp::socket> ws{io};
    };

    // Opens the scene's socket with the given Origin; throws when the host refuses the handshake.
    std::unique_ptr<Page> openSocket(const std::string& origin) {
        auto page = std::make_unique<Page>();
        auto& socket = beast::get_lowest_layer(page->ws);
        socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
        timeval limit{5, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        page->ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if (!origin.empty()) request.set(beast::http::field::origin, origin);
        }));
        page->ws.handshake(self(), "/" + secret + "/main/ws");
        return page;
    }

    // The page's next message. Throws the socket's error, or a runtime_error when nothing comes within a few
    // seconds, so a host that never sends fails the test instead of hanging it.
    static std::string next(Page& page) {
        beast::flat_buffer buffer;
        std::optional<beast::error_code> result;
        page.ws.async_read(buffer, [&](beast::error_code error, std::size_t) { result = error; });
        page.io.restart();
        page.io.run_for(std::chrono::seconds(5));
        if (!result) {
            beast::get_lowest_layer(page.ws).cancel();
            page.io.restart();
            page.io.run(); // the cancelled read ends before its buffer does
            throw std::runtime_error("no message from the host within 5 s");
        }
        if (*result) throw boost::system::system_error(*result);
        return beast::buffers_to_string(buffer.data());
    }

    platform::testing::TempRoot root;
    LiveSerialQueue main{"main"};
    TaskQueue tasks{main};
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    std::unique_ptr<ui::testing::FixtureModels> models;
    std::unique_ptr<ViewHost> host;
    std::unique_ptr<WebHost> web;
    std::string url;
    std::string secret;
    unsigned short port = 0;
};

TEST_F(WebHostTest, ServesOnlyBehindItsSecretToItsOwnHostAndOrigin) {
    struct Case {
        const char* name;
        std::string target, host, origin, method;
        int status;
    };
    const std::string base = "/" + secret + "/main/";
    const Case cases[] = {
        {"the page", base, self(), "", "GET", 200},
        {"an asset", base + "page.js", self(), "http://" + self(), "GET", 200},
        {"an icon of the table", base + "icons/filled/lock.svg", self(), "", "GET", 200},
        {"the page's icon", base + "app-icon.png", self(), "", "GET", 200},
        {"a wrong secret", "/" + std::string(64, '0') + "/main/", self(), "", "GET", 404},
        {"a shorter secret", "/" + secret.substr(0, 63) + "/main/", self(), "", "GET", 404},
        {"no secret", "/main/", self(), "", "GET", 404},
        {"an unknown scene", "/" + secret + "/other/", self(), "", "GET", 404},
        {"a path out of the assets", base + "icons/../../../etc/passwd", self(), "", "GET", 404},
        {"another name for the host", base, "localhost:" + std::to_string(port), "", "GET", 403},
        {"a rebound name", base, "attacker.example", "", "GET", 403},
        {"another origin", base, self(), "http://attacker.example", "GET", 403},
        {"the same host on another port", base, self(), "http://127.0.0.1:1", "GET", 403},
        {"a post", base, self(), "", "POST", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status(c.target, c.host, c.origin, c.method), c.status);
    }
    for (const auto& line : sink->messages()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(WebHostTest, WritesItsAddressForItsUserAloneAndRemovesItAtStop) {
    const auto file = root.path() / "view-host";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, url);
    EXPECT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:[0-9]+/[0-9a-f]{64}/)")));
    onMain([this] { web->stop(); });
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(WebHostTest, APressFromThePageSendsBackOnlyThePartItChanged) {
    auto page = openSocket("http://" + self());
    std::string shown = next(*page);
    EXPECT_EQ(shown, fullRender());
    EXPECT_NE(shown.find("25 minutes"), std::string::npos);

    const std::string header = componentEndingWith(":TimerHeader");
    page->ws.write(boost::asio::buffer(R"({"type":"press","id":")" + buttonNamed("Longer") + R"("})"));
    const std::string part = next(*page);
    EXPECT_TRUE(part.starts_with(R"(<div class="group" data-node=")" + header + "\">")) << part.substr(0, 200);
    EXPECT_NE(part.find("30 minutes"), std::string::npos);
    EXPECT_LT(part.size(), 1024u);
    ASSERT_TRUE(applyToPage(shown, part));
    EXPECT_EQ(shown, fullRender());

    // A presentation that comes or goes sends the whole scene; Return and Escape reach the host.
    page->ws.write(boost::asio::buffer(R"({"type":"press","id":")" + buttonNamed("Details") + R"("})"));
    shown = next(*page);
    EXPECT_NE(shown.find(R"(class="presentation sheet")"), std::string::npos);
    EXPECT_EQ(shown, fullRender());
    page->ws.write(boost::asio::buffer(std::string(R"({"type":"key","key":"escape"})")));
    shown = next(*page);
    EXPECT_TRUE(shown.starts_with(R"(<main id="scene">)"));
    EXPECT_EQ(shown.find(R"(class="presentation sheet")"), std::string::npos);
    EXPECT_EQ(shown, fullRender());
}

TEST_F(WebHostTest, ThePageThatAppliesEveryMessageInOrderShowsTheSceneAsAFreshPageWould) {
    auto page = openSocket("http://" + self());
    std::string shown = next(*page);
    // A burst of changes, some of them while the socket is still writing the ones before.
    onMain([this] {
        models->timer.setMinutes(30);
        models->lists.select("List 2");
    });
    onMain([this] { models->timer.setRunning(true); });
    onMain([this] { models->note.set("deep work"); });
    onMain([this] { models->lists.setNames(ui::testing::fixtureListNames(3)); });
    for (int minutes = 31; minutes < 40; ++minutes) onMain([this, minutes] { models->timer.setMinutes(minutes); });
    const std::string expected = fullRender();
    while (shown != expected) ASSERT_TRUE(applyToPage(shown, next(*page)));

    // A page that cannot place a part asks for the whole scene, and so does a page that connects.
    page->ws.write(boost::asio::buffer(std::string(R"({"type":"scene"})")));
    EXPECT_EQ(next(*page), expected);
    auto second = openSocket("http://" + self());
    EXPECT_EQ(next(*second), expected);
}

TEST_F(WebHostTest, AnAnimationSendsNewFramesToAConnectedPageWithoutInput) {
    onMain([this] {
        host->setRoot(animationTimeline([](double date) { return text("frame " + std::to_string(date)); }));
    });
    auto page = openSocket("http://" + self());
    const std::string first = next(*page);
    std::string later = next(*page);
    if (later == first) later = next(*page);
    EXPECT_NE(later.find("frame "), std::string::npos);
    EXPECT_NE(later, first);
}

// A countdown's tick, in up to three windows every second, costs one small part on the wire.
TEST_F(WebHostTest, AModelChangeWithoutInputReachesAConnectedPageAsItsPartAlone) {
    auto page = openSocket("http://" + self());
    std::string shown = next(*page);
    EXPECT_NE(shown.find("25 minutes"), std::string::npos);
    onMain([this] { models->timer.setMinutes(24); });
    const std::string tick = next(*page);
    EXPECT_NE(tick.find("24 minutes"), std::string::npos);
    EXPECT_EQ(tick.find("25 minutes"), std::string::npos);
    EXPECT_LE(tick.size(), 1024u);
    ASSERT_TRUE(applyToPage(shown, tick));
    EXPECT_EQ(shown, fullRender());
}

// A scene with no page is published without waking the network thread; the main queue hears of a page only
// after the page has the scene, so a change published in that moment must still reach it.
TEST_F(WebHostTest, AChangePublishedAsAPageConnectsStillReachesIt) {
    std::promise<void> blocked;
    std::promise<void> pageHasTheScene;
    main.post([&, connected = pageHasTheScene.get_future()] {
        models->timer.setMinutes(24);
        host->commitIfNeeded(); // its publication waits on the queue behind this work
        blocked.set_value();
        connected.wait();
    });
    blocked.get_future().wait();
    std::unique_ptr<Page> page;
    std::string shown;
    try {
        page = openSocket("http://" + self());
        shown = next(*page);
    } catch (...) {
        pageHasTheScene.set_value();
        throw;
    }
    pageHasTheScene.set_value();
    EXPECT_NE(shown.find("25 minutes"), std::string::npos);
    const std::string caughtUp = next(*page);
    EXPECT_NE(caughtUp.find("24 minutes"), std::string::npos);
}

// The armed timers, readable in a failure.
std::string armedTimers(const platform::testing::ManualClock& clock) {
    std::string out;
    for (const auto& timer : clock.pendingTimers())
        out += timer.label + (timer.interval ? " repeating" : " once") + " at " +
               std::to_string(timer.deadline.count()) + " ns; ";
    return out;
}

// The application serves its scenes all day: with no page open and nothing changing, its main queue must have
// nothing to run, not a check every frame, nor the frames of a timeline no one sees.
TEST(WebHostAtRest, WithNoPageAndNoChangeTheMainQueueRunsNothing) {
    platform::testing::ManualClock clock;
    auto main = clock.makeQueue("main");
    TaskQueue tasks(*main);
    auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::testing::TempRoot root;
    Observed<int> minutes{25};
    int frames = 0;
    ViewHost host(*main, tasks, ViewHost::Clock{[&] { return clock.now(); }},
                  Logger(sink, "com.example.mirelund.app", "ui"), {},
                  vstack({geometryReader([&](Size) { return text(std::to_string(minutes.get()) + " minutes"); }),
                          animationTimeline([&](double) {
                              ++frames;
                              return text("orb");
                          })}));
    host.start();
    WebHostOptions options;
    options.resources = MIRELUND_WEB_RESOURCES;
    options.addressFile = root.path() / "view-host";
    WebHost web(*main, Logger(sink, "com.example.mirelund.app", "web"), options);
    web.addScene("main", host, "Mirelund");
    ASSERT_TRUE(web.start());
    clock.runReady();

    const auto commits = host.commitCount();
    const int framesBefore = frames;
    EXPECT_EQ(armedTimers(clock), "");
    clock.advance(std::chrono::hours(8));
    EXPECT_EQ(host.commitCount(), commits);
    EXPECT_EQ(frames, framesBefore);

    // A change still commits, once, and leaves nothing behind.
    minutes.set(40);
    clock.runReady();
    EXPECT_EQ(host.commitCount(), commits + 1);
    EXPECT_EQ(armedTimers(clock), "");
    web.stop();
}

// The page a person opens carries the system's words, in its markup and in its window's title.
TEST(WebHostWording, ThePageAndItsTitleAreWorded) {
    platform::testing::ManualClock clock;
    auto main = clock.makeQueue("main");
    TaskQueue tasks(*main);
    auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::testing::TempRoot root;
    ViewHost host(*main, tasks, ViewHost::Clock{[&] { return clock.now(); }},
                  Logger(sink, "com.example.mirelund.app", "ui"), {}, text("Open the Mac's settings"));
    host.start();
    WebHostOptions options;
    options.resources = MIRELUND_WEB_RESOURCES;
    options.addressFile = root.path() / "view-host";
    options.wording = [](std::string_view text) {
        std::string worded(text);
        if (auto at = worded.find("Mac"); at != std::string::npos) worded.replace(at, 3, "computer");
        return worded;
    };
    WebHost web(*main, Logger(sink, "com.example.mirelund.app", "web"), options);
    web.addScene("main", host, "Mac settings");
    const auto url = web.start();
    ASSERT_TRUE(url);
    clock.runReady();

    const auto self = "127.0.0.1:" + std::to_string(web.port());
    const int fd = connectTo(web.port());
    const std::string request =
        "GET " + url->substr(url->find('/', 7)) + "main/ HTTP/1.1\r\nHost: " + self + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
    const std::string page = readAll(fd);
    ::close(fd);
    EXPECT_NE(page.find("<title>computer settings</title>"), std::string::npos) << page.substr(0, 400);
    EXPECT_NE(page.find(R"(<span class="text">Open the computer&#39;s settings</span>)"), std::string::npos);
    web.stop();
}

// A page's first report of its surroundings comes with its socket's request, so that connecting takes one turn of
// the main queue; a query that holds no report, or one refused as a message, brings none. Each case's page is
// followed by a probe page whose report, once heard, shows that the case's page was taken before it.
TEST(WebHostHandshake, APageReportsItsSurroundingsAsItConnects) {
    struct Case {
        const char* name;
        std::string query;
        std::vector<PageEnvironment> reported;
    };
    const auto encoded = [](std::string_view json) {
        std::string out;
        for (const char c : json) out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        return out;
    };
    const PageEnvironment dark{.dark = true, .reduceMotion = false, .active = false, .content = std::nullopt};
    const PageEnvironment probe{.dark = false, .reduceMotion = true, .active = true, .content = std::nullopt};
    const std::vector<Case> cases = {
        {"its report",
         "?environment=" + encoded(R"({"type":"environment","dark":true,"reduceMotion":false,"active":false})"),
         {dark}},
        {"no query", "", {}},
        {"a broken escape", "?environment=%7B%2", {}},
        {"a press, not a report", "?environment=" + encoded(R"({"type":"press","id":"a"})"), {}},
        {"a report missing a field", "?environment=" + encoded(R"({"type":"environment","dark":true})"), {}},
    };
    const std::string probeQuery =
        "?environment=" + encoded(R"({"type":"environment","dark":false,"reduceMotion":true,"active":true})");

    LiveSerialQueue main{"main"};
    TaskQueue tasks{main};
    auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    platform::testing::TempRoot root;
    std::unique_ptr<ViewHost> host;
    std::unique_ptr<WebHost> web;
    std::vector<PageEnvironment> reports; // on the main queue
    std::optional<std::promise<void>> probed;
    std::string base;
    std::promise<void> started;
    main.post([&] {
        host = std::make_unique<ViewHost>(
            main, tasks, ViewHost::Clock{[] { return std::chrono::steady_clock::now().time_since_epoch(); }},
            Logger(sink, "com.example.mirelund.app", "ui"), EnvironmentValues{}, text("widget"));
        host->start();
        WebHostOptions options;
        options.resources = MIRELUND_WEB_RESOURCES;
        options.addressFile = root.path() / "view-host";
        web = std::make_unique<WebHost>(main, Logger(sink, "com.example.mirelund.app", "web"), options);
        web->addScene("main", *host, "Mirelund", [&](const PageEnvironment& reported) {
            reports.push_back(reported);
            if (reported == probe && probed) probed->set_value();
        });
        base = web->start().value_or("");
        started.set_value();
    });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_FALSE(base.empty());
    const std::string self = "127.0.0.1:" + std::to_string(web->port());
    const std::string path = base.substr(base.find('/', 7)) + "main/ws";
    struct Page {
        boost::asio::io_context io;
        websocket::stream<tcp::socket> ws{io};
    };
    const auto connect = [&](const std::string& query) {
        auto page = std::make_unique<Page>();
        beast::get_lowest_layer(page->ws).connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), web->port()));
        page->ws.set_option(websocket::stream_base::decorator(
            [&](websocket::request_type& request) { request.set(beast::http::field::origin, "http://" + self); }));
        page->ws.handshake(self, path + query);
        return page;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> heard;
        auto done = heard.get_future();
        main.post([&] {
            reports.clear();
            probed.emplace(std::move(heard));
        });
        const auto page = connect(c.query);
        const auto probePage = connect(probeQuery);
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        std::vector<PageEnvironment> seen;
        std::promise<void> read;
        main.post([&] {
            seen = reports;
            probed.reset();
            read.set_value();
        });
        read.get_future().wait();
        auto expected = c.reported;
        expected.push_back(probe);
        EXPECT_EQ(seen, expected);
    }
    std::promise<void> stopped;
    main.post([&] {
        web.reset();
        host.reset();
        stopped.set_value();
    });
    stopped.get_future().wait();
}

TEST_F(WebHostTest, ASocketWithoutTheOriginOrFromAnotherIsRefused) {
    EXPECT_THROW(openSocket(""), boost::system::system_error);
    EXPECT_THROW(openSocket("http://attacker.example"), boost::system::system_error);
}

TEST_F(WebHostTest, ClosesASocketThatSendsTooMuchOrTooOften) {
    {
        auto page = openSocket("http://" + self());
        (void)next(*page);
        page->ws.write(boost::asio::buffer(std::string(2048, ' ')));
        EXPECT_THROW(for (;;) next(*page), boost::system::system_error);
    }
    {
        auto page = openSocket("http://" + self());
        (void)next(*page);
        const std::string flood = R"({"type":"key","key":"return"})";
        EXPECT_THROW(for (int i = 0; i < 1000; ++i) page->ws.write(boost::asio::buffer(flood));
                     for (;;) next(*page), boost::system::system_error);
    }
}

// Another user, holding every place with slow heads, would keep the application's windows from loading: its
// connections are closed on accept, unread, and the page still loads.
TEST_F(WebHostTest, ConnectionsFromAnotherUsersSocketsAreClosedUnreadAndTakeNoPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user takes root";
    constexpr int kHeld = 6; // past maxConnections
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char slowHead[] = "GET / HTTP/1.1\r\nHost: ";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child makes only system calls; its exit status is how many of its connections were closed unanswered.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 || ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
            ::_exit(100);
        int held[kHeld];
        for (int& fd : held) {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(101);
            (void)::send(fd, slowHead, sizeof slowHead - 1, MSG_NOSIGNAL);
        }
        (void)::write(ready[1], "r", 1);
        int closed = 0;
        for (const int fd : held) {
            char byte = 0;
            const ssize_t count = ::recv(fd, &byte, 1, 0);
            if (count == 0 || (count < 0 && errno == ECONNRESET)) ++closed;
        }
        ::_exit(closed);
    }
    ::close(ready[1]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(status("/" + secret + "/main/", self(), ""), 200);
    int childStatus = 0;
    ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(childStatus));
    EXPECT_EQ(WEXITSTATUS(childStatus), kHeld);
}

TEST_F(WebHostTest, ClosesConnectionsPastItsBoundAtOnce) {
    // A connection that has sent nothing is not taken, so it holds no place: a page still loads past them.
    std::vector<int> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(connectTo(port));
    EXPECT_EQ(status("/" + secret + "/main/", self(), ""), 200);
    // Connections that have begun a request hold their places; one more is closed at once.
    const std::string slowHead = "GET / HTTP/1.1\r\nHost: ";
    const auto beginRequest = [&] {
        const int fd = connectTo(port);
        (void)::send(fd, slowHead.data(), slowHead.size(), MSG_NOSIGNAL);
        return fd;
    };
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(beginRequest());
    const int extra = beginRequest();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(readAll(extra), "");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    ::close(extra);
    for (int fd : held) ::close(fd);
    for (int fd : silent) ::close(fd);
}

} // namespace
} // namespace mirelund::platform::ui::web
