// Every control of the installed application pressed once, as a person presses it, beside a real daemon: the
// walk reads each scene's page for the inputs it offers, gives each one once over the page's own socket, goes
// into what a press opens before going on, and after each input finds the application still running, with
// nothing in its log it should not have said.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "ApplicationEndToEndTests/PageAsPerson.h"
#include "ApplicationEndToEndTests/PageInputs.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mirelund::testing {
namespace {

using platform::testing::contentsOf;

// Lines that say the program went wrong whatever was pressed.
const std::regex kNeverSaid(R"((\] (error|fault): )|Unimplemented|AddressSanitizer|LeakSanitizer|runtime error: )");

// What this test machine's session lacks: there is no system bus,
// and no service manager of the person's.
// and no service manager of the person's; and no polkit agent, so every administrator's approval is refused.
const std::vector<std::regex> kSessionErrors{std::regex(R"(power-off goes unheard: no system bus)"),
                                             std::regex(R"(keeper: register failed: run systemctl --user)"),
                                             std::regex(R"(No administrator could be asked to approve the change)")};

// How long an uninstall may take at most, steps and end included, on a machine as loaded as a test run makes it.
constexpr auto kUninstallBound = std::chrono::minutes(3);

struct WalkRules {
    // Inputs whose label matches are not given by the walk: they end the scene or the program, and the test gives
    // them itself when it is done with the rest.
    std::optional<std::regex> last;
    // Error lines the outcome of an input gives on this machine (the administrator's approval refused, with no
    // agent to ask).
    std::vector<std::regex> expectedErrors;
    // An input may end the application, as it ends when it says so (status 0): the walk stops there.
    bool mayEnd = false;
    // The walk stays in the question, sheet or dialog the scene shows when it starts, and ends when it closes.
    bool withinLayer = false;
};

// An update feed on this machine's loopback, which the updater may read over plain HTTP: it offers Mirelund 2.4,
// whose archive is not there.
class LoopbackFeed {
public:
    LoopbackFeed() {
        listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listening_, 8) != 0 ||
            ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        server_ = std::thread([this] { serve(); });
    }
    ~LoopbackFeed() {
        ::shutdown(listening_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        ::close(listening_);
    }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/appcast.xml"; }

private:
    void serve() {
        for (int client; (client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ::close(client)) {
            char request[4096];
            const auto n = ::read(client, request, sizeof request);
            const std::string head(request, n > 0 ? std::size_t(n) : 0);
            const std::string archive = "http://127.0.0.1:" + std::to_string(port_) + "/Mirelund-240.tar.xz";
            const std::string body =
                head.starts_with("GET /appcast.xml")
                    ? R"(<?xml version="1.0"?><rss version="2.0" xmlns:m="https://mirelund.example/xml/appcast"><channel>)"
                      R"(<item><title>Mirelund 2.4</title><m:version>999999</m:version><m:shortVersion>2.4</m:shortVersion>)"
                      R"(<enclosure url=")" +
                          archive + R"(" length="4" m:edSignature="AAAA"/></item></channel></rss>)"
                    : std::string();
            const std::string reply =
                (body.empty() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                std::string("Content-Type: application/xml\r\nConnection: close\r\nContent-Length: ") +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)!::write(client, reply.data(), reply.size());
        }
    }

    int listening_ = -1;
    int port_ = 0;
    std::thread server_;
};

class ControlWalk : public InstalledBundleTest {
protected:
    void TearDown() override {
        report();
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
        // The daemon served every press the walk made of it.
        static const std::regex sanitizer("AddressSanitizer|LeakSanitizer|runtime error: ");
        if (daemon) { EXPECT_FALSE(std::regex_search(daemon->output(), sanitizer)) << daemon->output(); }
    }

    // The log lines that came since the last look and should not have.
    [[nodiscard]] std::vector<std::string> unexpectedLines(platform::Subprocess& app, const WalkRules& rules) {
        (void)app.pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        std::vector<std::string> found;
        const auto& output = app.output();
        auto& checked = checked_[app.pid()];
        for (auto next = output.find('\n', checked); next != std::string::npos; next = output.find('\n', checked)) {
            const auto line = output.substr(checked, next - checked);
            checked = next + 1;
            if (!std::regex_search(line, kNeverSaid)) continue;
            const bool expected = std::ranges::any_of(
                rules.expectedErrors, [&](const std::regex& allowed) { return std::regex_search(line, allowed); });
            if (!expected) found.push_back(line);
        }
        return found;
    }

    // Gives `input` and waits, within a second, for the scene to show something of it.
    void give(PersonsPage& page, const PageInput& input) {
        const auto before = page.send(input.messages);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        while (std::chrono::steady_clock::now() < deadline && page.look() == before) ::usleep(40'000);
    }

    // Gives every input the scene shows once, going first into what the last input brought (a sheet, a pane, a
    // question), and within a layer closing it last. What it gave goes into the test's record.
    void walk(platform::Subprocess& app, PersonsPage& page, const std::string& scene, const WalkRules& rules) {
        std::vector<std::string> given;
        // A window's first scene may be its bare surface: the walk starts once the page offers something.
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (inputsOf(page.look()).empty() && std::chrono::steady_clock::now() < deadline) ::usleep(50'000);
        std::map<std::string, int> seenAt;
        int generation = 0;
        int closings = 0;
        int settles = 0;
        for (int step = 0; step < 3000; ++step) {
            const auto shown = page.look();
            if (shown.starts_with("[page:") || shown.contains("\n[page:")) {
                (void)app.pumpUntil(platform::PumpGoal::exited,
                                    std::chrono::steady_clock::now() + std::chrono::seconds(2));
                if (rules.mayEnd && app.termination() && app.termination()->status == 0) break;
                ADD_FAILURE() << scene << ": " << shown.substr(shown.rfind("[page:")) << " after \""
                              << (given.empty() ? std::string() : given.back()) << "\"; the application "
                              << (app.termination() ? "ended (" + std::to_string(app.termination()->status) + ")"
                                                    : "runs")
                              << "\n"
                              << app.output();
                break;
            }
            if (rules.withinLayer && !given.empty() && !showsModalLayer(shown)) break;
            ++generation;
            const auto inputs = inputsOf(shown);
            const PageInput* next = nullptr;
            std::size_t nextOrder = 0;
            for (std::size_t order = 0; order < inputs.size(); ++order) {
                const auto& input = inputs[order];
                seenAt.try_emplace(input.key, generation);
                if (!input.enabled || done_.contains(page.url() + input.key)) continue;
                if (rules.last && std::regex_search(input.label, *rules.last)) continue;
                const auto better = [&] {
                    if (!next) return true;
                    if (seenAt[input.key] != seenAt[next->key]) return seenAt[input.key] > seenAt[next->key];
                    if (input.dismisses != next->dismisses) return !input.dismisses;
                    return order < nextOrder;
                };
                if (better()) next = &input, nextOrder = order;
            }
            if (!next && !showsModalLayer(shown)) {
                // What the last input started may still be coming (a block the daemon starts): the person looks
                // again a few times before calling the page done.
                if (++settles > 3) break;
                (void)awaitScene(
                    page, [&](const std::string& now) { return now != shown; }, std::chrono::seconds(2));
                continue;
            }
            if (!next) {
                // Everything the open sheet or question offers is done: the person closes it to go on with
                // what lies under it, by its own cancel, else by Escape.
                if (++closings > 3) break;
                const auto closing = std::ranges::find_if(
                    inputs, [](const PageInput& input) { return input.dismisses && input.enabled; });
                const PageInput escape{"key:escape", {R"({"type":"key","key":"escape"})"}, "Escape", true};
                give(page, closing != inputs.end() ? *closing : escape);
                continue;
            }
            closings = 0;
            settles = 0;
            done_.insert(page.url() + next->key);
            given.push_back(next->label.empty() ? next->key : next->label);
            give(page, *next);
            const auto wrong = unexpectedLines(app, rules);
            EXPECT_TRUE(wrong.empty()) << scene << ": after \"" << given.back() << "\" (" << next->key << "):\n"
                                       << joined(wrong);
            if (app.termination()) {
                if (rules.mayEnd && app.termination()->status == 0) break;
                ADD_FAILURE() << scene << ": the application ended (" << app.termination()->status << ") after \""
                              << given.back() << "\"\n"
                              << app.output();
                break;
            }
        }
        walked_[scene].insert(walked_[scene].end(), given.begin(), given.end());
    }

    // Waits, within the bound, until the page shows what `until` looks for.
    [[nodiscard]] static bool awaitScene(PersonsPage& page, const PageShows& until,
                                         std::chrono::seconds bound = PersonSession::kBound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!until(page.look())) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            ::usleep(50'000);
        }
        return true;
    }
    // The input whose label starts with `label`.
    [[nodiscard]] static std::optional<PageInput> findInput(const std::string& scene, const std::string& label) {
        for (auto& input : inputsOf(scene)) {
            if (input.enabled && input.label.starts_with(label)) return input;
        }
        return std::nullopt;
    }
    // The installed application as `launch` starts it, where pkexec asks a polkit that approves the person.
    platform::Subprocess launchApproved() {
        const auto tool = contents() / "MacOS/mirelund-services";
        std::vector<std::string> words{
            MIRELUND_POLKIT_NAMESPACE,
            (fs::path(MIRELUND_PACKAGING) / "polkit/com.example.mirelund.services.policy").string(), tool.string(),
            "nobody", "/usr/bin/setpriv"};
        for (auto& word : personsWords(contents() / "MacOS/Mirelund", {})) words.push_back(std::move(word));
        return platform::Subprocess::spawn("/bin/bash", words).value();
    }
    // The uninstall's steps take what the machine's load makes them take, which the walk does not wait out: the
    // person watches the sheet until it says Mirelund is uninstalled, and quits there, unless the walk got so far.
    // Fails when the uninstall stops, or has not finished within the outer bound.
    void quitOnceUninstalled(platform::Subprocess& app, PersonsPage& page) {
        const auto deadline = std::chrono::steady_clock::now() + kUninstallBound;
        while (!app.termination()) {
            const auto shown = page.look();
            ASSERT_FALSE(shown.contains("Uninstalling stopped")) << wordsOf(shown) << app.output();
            if (const auto quit = findInput(shown, "Quit"); quit && shown.contains("Mirelund is uninstalled")) {
                give(page, *quit);
                walked_["Uninstall Mirelund"].push_back(quit->label);
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the uninstall did not finish: " << wordsOf(shown) << app.output();
            // Looks again shortly, or at once when the process ends.
            (void)app.pumpUntil(platform::PumpGoal::exited,
                                std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        }
    }
    // The person's preferences as they left them.
    void writePreferences(const std::string& json) {
        const auto file = home() / ".config/com.example.mirelund.app.json";
        fs::create_directories(file.parent_path());
        ::chown(file.parent_path().c_str(), PersonSession::kUser, PersonSession::kUser);
        platform::testing::writeFile(file, json + "\n");
        ::chown(file.c_str(), PersonSession::kUser, PersonSession::kUser);
    }

    static std::string joined(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& line : lines) out += line + "\n";
        return out;
    }

    // What the walk gave, by scene, for the test's record.
    void report() const {
        for (const auto& [scene, given] : walked_) {
            std::string list;
            for (const auto& label : given) list += "  " + label + "\n";
            std::cout << "[walk] " << scene << ": " << given.size() << " inputs\n" << list;
        }
    }

    // Inputs given once in this test, by page, across the states of each page.
    std::set<std::string> done_;
    std::map<std::string, std::vector<std::string>> walked_;
    // How far each process's log has been read.
    std::map<pid_t, std::size_t> checked_;
};

// Controls that end the program or take the component away: each test gives them itself, at its end.
const std::regex kEnding("^(Quit|Uninstall Mirelund|Remove Background Component)");

// The tray item's click, the `launches`th item registered being the running application's: its popover opens.
void openPopover(const StatusNotifierWatcherOnBus& tray, platform::Subprocess& app, std::size_t launches) {
    const auto items = tray.registrations(launches);
    ASSERT_EQ(items.size(), launches) << app.output();
    ASSERT_EQ(tray.activate(items.back(), 640, 24), "");
    ASSERT_TRUE(PersonSession::awaitLog(app, "window menubar opened")) << app.output();
}

TEST_F(ControlWalk, TheAppWindowsSectionsAndWhatTheyOpen) {
    auto app = launch();
    ASSERT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    PersonsPage page(scenePage("settings"));
    walk(app, page, "app window", {kEnding, kSessionErrors});
}

TEST_F(ControlWalk, ThePopoverSetUpRunningAndStranded) {
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch({"--login-item"});
    ASSERT_NO_FATAL_FAILURE(openPopover(tray, app, 1));
    PersonsPage page(scenePage("menubar"));
    // Set up, then running once the walk has pressed its way to a start.
    walk(app, page, "popover set up and running", {kEnding, kSessionErrors});
    ASSERT_TRUE(contentsOf(root() / "etc/hosts").contains("# BEGIN MIRELUND")) << "the walk started a block";
    // The component taken away under the running session: the session is stranded.
    ASSERT_EQ(run(contents() / "MacOS/mirelund-services", {"unregister"}, {"MIRELUND_ROOT=" + root().string()}).status,
              0);
    // The application finds it so when it next starts.
    (void)app.signal(SIGTERM);
    ASSERT_TRUE(PersonSession::awaitEnd(app)) << app.output();
    auto again = launch({"--login-item"});
    ASSERT_NO_FATAL_FAILURE(openPopover(tray, again, 2));
    PersonsPage reopened(scenePage("menubar"));
    ASSERT_TRUE(awaitScene(reopened, shows("A block is still in place"))) << wordsOf(reopened.look()) << again.output();
    walk(again, reopened, "popover stranded", {kEnding, kSessionErrors});
}

TEST_F(ControlWalk, ThePopoverOnABreak) {
    // A session of an hour that has been blocking for ten minutes and is in its ten-minute break: the daemon
    // finds it as it would after a restart.
    ASSERT_NO_FATAL_FAILURE(restartDaemonWith(sessionBlockedFor(3'600, 600, {{600, 600}})));

    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch({"--login-item"});
    ASSERT_NO_FATAL_FAILURE(openPopover(tray, app, 1));
    PersonsPage page(scenePage("menubar"));
    ASSERT_TRUE(awaitScene(page, shows("On a break"))) << wordsOf(page.look()) << daemon->output();
    walk(app, page, "popover on a break", {kEnding, kSessionErrors});
    // Quit last: the application ends as asked, and the break goes on without it.
    const auto quit = findInput(page.look(), "Quit");
    ASSERT_TRUE(quit) << wordsOf(page.look());
    give(page, *quit);
    walked_["popover on a break"].push_back(quit->label);
    const auto ended = PersonSession::awaitEnd(app);
    ASSERT_TRUE(ended) << app.output();
    EXPECT_EQ(ended->status, 0) << app.output();
    EXPECT_TRUE(unexpectedLines(app, {std::nullopt, kSessionErrors}).empty()) << app.output();
}

TEST_F(ControlWalk, NothingSetUpAndTheFirstRun) {
    ASSERT_EQ(run(contents() / "MacOS/mirelund-services", {"unregister"}, {"MIRELUND_ROOT=" + root().string()}).status,
              0);
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch();
    ASSERT_NO_FATAL_FAILURE(openPopover(tray, app, 1));
    // The first run's page first: its terms, once ticked, are the popover's too, and a second press unticks them.
    {
        PersonsPage firstRun(scenePage("settings"));
        walk(app, firstRun, "first run", {kEnding, kSessionErrors});
    }
    PersonsPage popover(scenePage("menubar"));
    walk(app, popover, "popover, nothing set up", {kEnding, kSessionErrors});
}

TEST_F(ControlWalk, TheTour) {
    // Set up long ago, last saw the news of an older version: the tour's window is the only one a login start opens.
    auto info = contentsOf(contents() / "Info.json");
    info = std::regex_replace(info, std::regex(R"("CFBundleShortVersionString": *"[^"]*")"),
                              R"("CFBundleShortVersionString": "2.0")");
    platform::testing::writeFile(contents() / "Info.json", info);
    writePreferences(R"({"tourDue": false, "whatsNewSeen": "1.0.7"})");
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch({"--login-item"});
    ASSERT_TRUE(PersonSession::awaitLog(app, "window tour opened")) << app.output();
    PersonsPage tour(scenePage("tour"));
    walk(app, tour, "tour", {std::regex("^Got it$"), kSessionErrors});
    // Its pages turn with the same two buttons: the person pages on to the last card and closes the tour there.
    // One look a turn: a card may still be turning between two looks.
    for (int card = 0; card < 10; ++card) {
        const auto shown = tour.look();
        if (findInput(shown, "Got it")) break;
        const auto next = findInput(shown, "Next");
        ASSERT_TRUE(next) << wordsOf(shown);
        give(tour, *next);
    }
    const auto done = findInput(tour.look(), "Got it");
    ASSERT_TRUE(done) << wordsOf(tour.look());
    give(tour, *done);
    walked_["tour"].push_back(done->label);
    EXPECT_TRUE(PersonSession::awaitLog(app, "window tour closed")) << app.output();
    EXPECT_TRUE(unexpectedLines(app, {std::nullopt, kSessionErrors}).empty()) << app.output();
}

TEST_F(ControlWalk, TheDesktopQuestion) {
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch({"--hidden"});
    ASSERT_EQ(tray.registrations(1).size(), 1u) << app.output();
    // Asked twice: the first time the person declines, the second they start.
    for (const char* answer : {"declined", "started"}) {
        SCOPED_TRACE(answer);
        auto asking = startCommand({"start", "--desktop", "--list", "social", "--minutes", "30"});
        ASSERT_TRUE(PersonSession::awaitLog(app, "window question opened", answer == std::string("declined") ? 1 : 2))
            << app.output();
        PersonsPage page(scenePage("question"));
        walk(app, page, "desktop question",
             {answer == std::string("declined") ? std::optional(std::regex("^Start$")) : kEnding, kSessionErrors});
        EXPECT_TRUE(PersonSession::awaitEnd(asking)) << "the question was answered";
    }
    EXPECT_TRUE(contentsOf(root() / "etc/hosts").contains("# BEGIN MIRELUND"));
}

TEST_F(ControlWalk, AnUpdateWaitingAndItsOffer) {
    LoopbackFeed feed;
    writePreferences(R"({"MirelundFeedURL": ")" + feed.url() + R"("})");
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launch();
    ASSERT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    PersonsPage window(scenePage("settings"));
    PersonsPage offer(scenePage("update"));
    ASSERT_TRUE(awaitScene(window, [](const std::string& scene) { return findInput(scene, "About").has_value(); }));
    give(window, *findInput(window.look(), "About"));
    // Each answer to an offer of its own, which the person asks for in About: the offer comes in its own window.
    // A check asked for while the last answer's cycle still runs comes to nothing: the person asks again.
    const auto offered = [&] {
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto check = findInput(window.look(), "Check Now")) give(window, *check);
            if (awaitScene(offer, shows("Install and Relaunch"), std::chrono::seconds(2))) return true;
        }
        return false;
    };
    for (const std::string answer : {"Install and Relaunch", "Skip This Version"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(offered()) << wordsOf(window.look()) << wordsOf(offer.look()) << app.output();
        EXPECT_FALSE(session.desktop().awaitWindow({"--onlyvisible", "--name", "^Software Update$"}).empty());
        give(offer, *findInput(offer.look(), answer));
        walked_["update offer"].push_back(answer);
        ASSERT_TRUE(awaitScene(offer, [&](const std::string& scene) { return !scene.contains(answer); }));
        EXPECT_TRUE(unexpectedLines(app, {std::nullopt, kSessionErrors}).empty()) << app.output();
        ASSERT_FALSE(app.termination()) << app.output();
    }
    // Put off, it waits: the popover shows it.
    ASSERT_TRUE(offered()) << wordsOf(offer.look()) << app.output();
    walk(app, offer, "update offer", {std::regex("^(Install and Relaunch|Skip This Version)$"), kSessionErrors});
    ASSERT_NO_FATAL_FAILURE(openPopover(tray, app, 1));
    PersonsPage popover(scenePage("menubar"));
    ASSERT_TRUE(awaitScene(popover, shows("2.4"))) << wordsOf(popover.look());
    // A session would put the update off: the walk of the popover's set-up and running states is another test's.
    walk(app, popover, "popover, update waiting", {std::regex("^(Quit|Start session)"), kSessionErrors});
}

TEST_F(ControlWalk, RemovalAndUninstallCarriedThroughToTheirEnd) {
    // What the person has of the updater's: the uninstall takes it away, and leaves their own preferences.
    writePreferences(R"({"MirelundUpdaterLastCheck": 1, "tourDue": false})");
    const auto caches = home() / ".cache/com.example.mirelund.app";
    fs::create_directories(caches);
    platform::testing::writeFile(caches / "feed.xml", "<rss/>\n");
    for (const auto& mine : {caches.parent_path(), caches, caches / "feed.xml"}) {
        ::chown(mine.c_str(), PersonSession::kUser, PersonSession::kUser);
    }
    // The service manager's part in a sandbox root: the daemon stops once its units are gone.
    const auto units = root() / "etc/systemd/system";
    ASSERT_TRUE(fs::exists(units / "com.example.mirelund.daemon.socket"));
    std::jthread manager([units, pid = daemon->pid()](std::stop_token stop) {
        while (!stop.stop_requested() && fs::exists(units / "com.example.mirelund.daemon.socket")) ::usleep(50'000);
        if (!stop.stop_requested()) ::kill(pid, SIGTERM);
    });
    StatusNotifierWatcherOnBus tray(session.busAddress());
    ASSERT_TRUE(tray.ready());
    auto app = launchApproved();
    if (!PersonSession::awaitLog(app, "window settings opened") && app.termination() &&
        app.termination()->status == 77) {
        GTEST_SKIP() << app.output();
    }
    ASSERT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    PersonsPage page(scenePage("settings"));
    // The window's unseen "Settings…" key is there before its sidebar: wait for the row itself.
    ASSERT_TRUE(awaitScene(page, [](const std::string& scene) { return findInput(scene, "General").has_value(); }));
    const auto general = findInput(page.look(), "General");
    ASSERT_TRUE(general) << page.look();
    give(page, *general);

    const auto askAndWalk = [&](const std::string& question, const WalkRules& rules) {
        ASSERT_TRUE(awaitScene(page, [&](const std::string& scene) { return findInput(scene, question).has_value(); }))
            << wordsOf(page.look()) << app.output();
        const auto opener = findInput(page.look(), question);
        give(page, *opener);
        walked_[question].push_back(opener->label);
        // The question comes once the application has looked at what it would remove.
        ASSERT_TRUE(awaitScene(page, showsModalLayer)) << wordsOf(page.look()) << app.output();
        // The question's own answer before its cancel: the walk carries it to its end.
        walk(app, page, question, rules);
    };
    // With the daemon gone, the application's connection to it says so.
    auto removalErrors = kSessionErrors;
    removalErrors.emplace_back(
        R"(\[xpc\] error: (lost the service at .*: send failed|invalidated — unknown service name))");
    askAndWalk("Remove Background Component",
               {.last = std::nullopt, .expectedErrors = removalErrors, .withinLayer = true});
    if (HasFatalFailure()) return;
    ASSERT_FALSE(app.termination()) << app.output();
    // Unregistered, the daemon gone, and the application says nothing went wrong.
    EXPECT_TRUE(PersonSession::awaitEnd(*daemon)) << daemon->output();
    EXPECT_FALSE(fs::exists(units / "com.example.mirelund.daemon.socket"));
    EXPECT_TRUE(awaitScene(page, [](const std::string& scene) {
        return !scene.contains("Removing the background component") && findInput(scene, "Uninstall Mirelund");
    })) << wordsOf(page.look());
    EXPECT_FALSE(wordsOf(page.look()).contains("could not")) << wordsOf(page.look());

    // The uninstall ends the application itself.
    askAndWalk("Uninstall Mirelund",
               {.last = std::nullopt, .expectedErrors = removalErrors, .mayEnd = true, .withinLayer = true});
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(quitOnceUninstalled(app, page));
    const auto ended = app.pumpUntil(platform::PumpGoal::exited, std::chrono::steady_clock::now() + kUninstallBound);
    ASSERT_TRUE(ended && *ended && app.termination()) << app.output();
    EXPECT_EQ(app.termination()->status, 0) << app.output();
    EXPECT_TRUE(unexpectedLines(app, {std::nullopt, removalErrors}).empty()) << app.output();
    EXPECT_FALSE(fs::exists(root() / "opt/Mirelund.app")) << app.output();
    EXPECT_FALSE(fs::exists(caches));
    const auto preferences = contentsOf(home() / ".config/com.example.mirelund.app.json");
    EXPECT_FALSE(preferences.contains("MirelundUpdater")) << preferences;
    EXPECT_TRUE(preferences.contains("tourDue")) << preferences;
}

} // namespace
} // namespace mirelund::testing
