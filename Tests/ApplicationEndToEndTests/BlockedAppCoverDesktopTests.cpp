// Blocked apps covered for real: the live window server, the covers as kiosk Chromium windows on their own page,
// the front-app client knowing apps by their executables' content and naming them as their desktop entries do,
// and the model, on a desktop of two RandR screens with two stand-in apps. The session comes from the test, as
// readings.

#include "AppFeature/BlockedApps/BlockedAppsModel.h"
#include "Fixtures/VirtualDesktop.h"
#include "Platform/AppIdentity/DesktopAppIdentity.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiWeb/WebHost.h"
#include "Platform/WindowServer/BrowserPanels.h"
#include "Platform/WindowServer/X11WindowServer.h"
#include "Platform/Workspace/ApplicationLauncher.h"
#include "Platform/Runtime/LiveSerialQueue.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Posts `work` to the main queue and blocks the calling thread until its result is back through a
// promise. The posted lambda captures the promise and `work` by reference, which holds because
// this frame stays put until the future is ready. It must not be called from the queue's own
// thread: that thread would wait for work it has yet to run.
template <class F>
auto onCoverMain(platform::MainQueue& main, F work) {
    std::promise<decltype(work())> done;
    auto answer = done.get_future();
    main.post([&] {
        // `set_value` takes no argument on a `std::promise<void>`, so a void `work` is run first
        // and the promise fulfilled after it.
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            done.set_value();
        } else {
            done.set_value(work());
        }
    });
    return answer.get();
}

// Asks `check` every 50 ms until it holds or `bound` has passed. Some callers pass checks that act
// as well as look, such as sending a reading or pressing a key, so a check has to bear being
// repeated.
template <class Check>
bool coverEventually(Check check, std::chrono::seconds bound = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One more look after the deadline, so that a condition that came true during the last sleep
    // still counts, and a bound of zero still asks once.
    return check();
}

// "x,y widthxheight" of a window as the desktop has it; empty when it is gone.
std::string frameOfCoverWindow(const testing::VirtualDesktop& desktop, const std::string& window) {
    // With `--shell` xdotool prints one `KEY=value` pair a line. `X=1280`, `Y=0`, `WIDTH=1280` and
    // `HEIGHT=800` come back as "1280,0 1280x800", the form the test's expected frames are written
    // in.
    const auto shell = desktop.run("/usr/bin/xdotool", {"getwindowgeometry", "--shell", window});
    if (!shell) return {};
    std::map<std::string, std::string> values;
    std::istringstream lines(*shell);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign and passes over lines that have none. A key that never
        // came reads as an empty string below, so the result then matches no expected frame.
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fmt::format("{},{} {}x{}", values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// Writes the smallest desktop entry the scan needs here. The file's name carries the id:
// "org.example.Alpha" becomes `org.example.Alpha.desktop`, and the test later expects that same id
// as the identifier of the running program. The stream is a temporary, so the file is flushed and
// closed when the statement ends.
void writeEntry(const fs::path& folder, const std::string& id, const std::string& name, const std::string& exec) {
    fs::create_directories(folder);
    std::ofstream(folder / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\n";
}

// Gives a test its own virtual desktop with two monitors and a Chromium to show covers with. Where
// the desktop or the browser cannot be had, the test is skipped, not failed.
class CoverDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop_.skipReason().empty()) GTEST_SKIP() << desktop_.skipReason();
        browser_ = platform::findChromium(std::getenv("PATH"));
        if (!browser_) GTEST_SKIP() << "Chromium is not installed";
        fs::create_directories(shots_);
        // Xvfb's one output split into two monitors side by side: the left one keeps the output, so the screen's
        // own monitor gives way to it. Openbox, connected already, keeps the server from resetting them away.
        ASSERT_TRUE(desktop_.run("/usr/bin/xrandr", {"--setmonitor", "left", "1280/338x800/211+0+0", "screen"}));
        // The geometry is pixels/millimetres for width and height, then the offset. This monitor
        // starts at x = 1280, where the left one ends, and names no output because the single one
        // belongs to the left monitor.
        ASSERT_TRUE(desktop_.run("/usr/bin/xrandr", {"--setmonitor", "right", "1280/338x800/211+1280+0", "none"}));
    }

    // Captures the root window, so one picture holds both monitors. A failed assertion here
    // returns from this helper alone: the test is marked failed but goes on.
    void shot(const std::string& name) {
        ASSERT_TRUE(desktop_.run("/usr/bin/import", {"-window", "root", (shots_ / (name + ".png")).string()}));
    }

    // 2560 pixels wide, which `SetUp` splits into two monitors of 1280 by 800.
    testing::VirtualDesktop desktop_{"2560x800x24"};
    std::optional<fs::path> browser_;
    fs::path shots_ = MIRELUND_BLOCKED_APPS_SCREENSHOTS;
};

// Follows one session from start to end: the app that is not blocked comes to the front and stays
// uncovered, the blocked one is covered on both screens, the covers withstand the browser's
// closing keys and come back after the window manager's, Return minimizes the blocked app, and the
// end of the session takes the covers away.
TEST_F(CoverDesktop, TheBlockedAppInFrontIsCoveredAndReturnTakesTheUserOut) {
    platform::testing::TempRoot root;
    const auto applications = root / "usr/share/applications";
    // The entries name copies inside the root; the programs run from the build are the same content.
    for (const auto& [id, name, program] : {std::tuple{"org.example.Alpha", "Alpha", MIRELUND_COVER_STAND_IN_ALPHA},
                                            std::tuple{"org.example.Bravo", "Bravo", MIRELUND_COVER_STAND_IN_BRAVO}}) {
        const auto copy = fs::path("/opt/stand-ins") / fs::path(program).filename();
        fs::create_directories(root / "opt/stand-ins");
        fs::copy_file(program, root.path() / copy.relative_path());
        writeEntry(applications, id, name, copy.string());
    }
    // Started from the build's path, not from the copy the entry names. The paths differ, so the
    // identity expected further down can come from the executable's content but not from where it
    // lies.
    auto alpha = platform::Subprocess::spawn(MIRELUND_COVER_STAND_IN_ALPHA, std::vector<std::string>{});
    auto bravo = platform::Subprocess::spawn(MIRELUND_COVER_STAND_IN_BRAVO, std::vector<std::string>{});
    ASSERT_TRUE(alpha && bravo);
    const auto alphaWindow = desktop_.awaitWindow({"--class", "CoverStandInAlpha"});
    const auto bravoWindow = desktop_.awaitWindow({"--class", "CoverStandInBravo"});
    ASSERT_FALSE(alphaWindow.empty());
    ASSERT_FALSE(bravoWindow.empty());

    const auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    // Runs the main queue on a thread of its own while the test's thread drives the desktop.
    // `queue` is declared before `thread` because the thread calls `run()` on it as soon as it
    // starts. The destructor stops the queue before joining, or the join would wait forever. It is
    // declared ahead of the objects that are given the queue, so it is destroyed after them.
    struct RunningMain {
        platform::MainQueue queue;
        std::thread thread{[this] { queue.run(); }};
        ~RunningMain() {
            queue.stop();
            thread.join();
        }
    } runningMain;
    platform::MainQueue& main = runningMain.queue;
    platform::TaskQueue tasks(main);
    platform::ExecutableDigests digests;
    const auto systemRoot = *platform::SystemRoot::at(root.path());
    const auto installed = platform::InstalledApps::scan(systemRoot, digests);
    const platform::DesktopAppIdentity identities(installed, digests);
    platform::DetachedLauncher launcher(std::make_unique<platform::LiveSerialQueue>("cover-launcher"));
    platform::BrowserWindowsOptions options;
    options.browser = browser_;
    options.profiles = root / "profiles";
    // Chromium refuses to start as root with its sandbox on, so the options say which kind of user
    // the test runs as.
    options.user = ::geteuid() == 0 ? platform::BrowserUser::root : platform::BrowserUser::user;

    // Declared out here and filled on the main queue, because the later steps go back to that
    // queue to ask these same objects about their state.
    std::shared_ptr<BlockedAppsModel> model;
    std::shared_ptr<CoverPanels> covers;
    std::optional<platform::StreamFeed<BlockReading>> readings;
    std::unique_ptr<platform::ui::ViewHost> coverHost;
    std::unique_ptr<platform::ui::web::WebHost> web;
    std::shared_ptr<platform::X11WindowServer> server;
    std::shared_ptr<platform::BrowserWindows> windows;
    std::unique_ptr<platform::TaskGroup> group;
    std::optional<std::string> page;
    std::optional<platform::SigningIdentity> alphaIdentity;
    // Builds the whole chain in one turn of the main queue. A failed assertion inside returns from
    // the lambda, not from the test. `alphaIdentity` is set by the last statement, so it is still
    // empty then, and the assertion on it after this block stops the test.
    onCoverMain(main, [&] {
        windows = std::make_shared<platform::BrowserWindows>(main, launcher, platform::Logger(sink, "test", "windows"),
                                                             options);
        // The callback reads `windows` to tell the browser's own processes from other programs,
        // which is why the browser windows are made before the connection.
        auto connected = platform::X11WindowServer::connect({main, platform::Logger(sink, "test", "windowServer"),
                                                             [&](pid_t pid) { return windows->isWindowProcess(pid); }});
        ASSERT_TRUE(connected) << connected.error();
        server = *connected;
        // Confirms that the server saw the split made in `SetUp`, left screen first. The two
        // windows and two frames expected later rest on it.
        ASSERT_EQ(server->screens(), (std::vector<platform::ScreenFrame>{{0, 0, 1280, 800}, {1280, 0, 1280, 800}}));
        // The page's address is handed over as a function because it is not known yet: the web
        // host that yields it serves a view built from these very covers. `page` stays empty until
        // that host has started.
        covers = std::make_shared<CoverPanels>(CoverPanels::Settings{
            .server = server,
            .panels = std::make_shared<platform::BrowserPanels>(
                windows, server, [&] { return page; }, platform::Logger(sink, "test", "panels")),
            .main = main,
            .uptime =
                [] {
                    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
                },
            .log = platform::Logger(sink, "test", "screen"),
        });
        coverHost = std::make_unique<platform::ui::ViewHost>(
            main, tasks,
            platform::ui::ViewHost::Clock{[] {
                                              return std::chrono::duration_cast<platform::Duration>(
                                                  std::chrono::steady_clock::now().time_since_epoch());
                                          },
                                          [] { return 0.0; }},
            platform::Logger(sink, "test", "ui"), platform::ui::EnvironmentValues{},
            platform::ui::view(CoverPanelView{covers}));
        coverHost->start();
        platform::ui::web::WebHostOptions webOptions;
        webOptions.resources = MIRELUND_WEB_RESOURCES_FOLDER;
        webOptions.addressFile = root / "view-host-address";
        web = std::make_unique<platform::ui::web::WebHost>(main, platform::Logger(sink, "test", "web"), webOptions);
        // A title of the test's own, which the window takes once the page has loaded.
        web->addScene("cover", *coverHost, "Mirelund cover page");
        auto base = web->start();
        ASSERT_TRUE(base);
        // The last part of the address repeats the name the scene was added under, so the two have
        // to change together.
        page = *base + "cover/";
        const auto front = FrontAppClient::live({
            .server = server,
            .launchDate = [](BlockedApps::Pid) -> std::optional<std::uint64_t> { return 1; },
            .identityOf = [&](BlockedApps::Pid pid) -> std::optional<platform::SigningIdentity> {
                // Goes from the pid to a process token and from there to the identity. When no
                // token can be had, for instance because the process has ended, the app has no
                // identity.
                auto token = platform::ProcessToken::ofProcess(pid);
                return token ? identities.identityOf(*token) : std::nullopt;
            },
            .clock = tasks,
            .nameOf = [&](const platform::SigningIdentity& identity) -> std::optional<std::string> {
                // Looks the identity up among the scanned entries by its identifier, so
                // "org.example.Alpha" gives "Alpha", the name the cover's title is checked for. An
                // app without an entry has no name here.
                for (const auto& app : installed.apps())
                    if (app.bundleID == identity.identifier) return app.name;
                return std::nullopt;
            },
        });
        const auto screen = ScreenWindowClient::live(covers);
        model = std::make_shared<BlockedAppsModel>(BlockedAppsModel::Dependencies{
            .source = {[&] {
                           // Runs when the model asks for its source, and keeps the sending end in
                           // `readings` so that the test can play the session monitor. Until then
                           // `readings` is empty, so the test waits for it before sending.
                           auto [stream, feed] = platform::makeStream<BlockReading>(1);
                           readings = feed;
                           return std::move(stream);
                       },
                       [](const std::string&) -> std::optional<IconImage> { return std::nullopt; }},
            .frontApp = front,
            .screenWindow = screen,
            .exit = BlockedAppExitClient::live(front, screen),
            .keeperAgent = KeeperAgentClient::preview(),
            .date = [] { return Date{0}; },
            .locale = "en_US",
            .calendar = *Calendar::inZone("UTC"),
            .main = tasks,
            .log = platform::Logger(sink, "test", "blockedApps"),
        });
        group = std::make_unique<platform::TaskGroup>(tasks, platform::Logger(sink, "test", "group"));
        group->spawn("blocked apps", model->run());
        alphaIdentity = identities.identityOf(*platform::ProcessToken::ofProcess(alpha->pid()));
    });
    ASSERT_TRUE(alphaIdentity) << "the stand-in's executable names its entry";
    EXPECT_EQ(alphaIdentity->identifier, "org.example.Alpha");

    SessionState session;
    // An hour's session with a minute behind it: 3600 - 60 leaves 3540 seconds, and the readings
    // sent below carry the same 3540 and 60. A change to one of these figures needs the others
    // changed too.
    session.totalDuration = 3600;
    session.consumed = 60;
    session.apps = {{"org.example.Alpha", alphaIdentity->team, "Alpha"}};
    // The model runs as a task of its own, so its source may not have been opened yet. Sending
    // before that would dereference an empty optional.
    ASSERT_TRUE(coverEventually([&] { return onCoverMain(main, [&] { return readings.has_value(); }); }));
    onCoverMain(main, [&] { readings->yield(BlockReading{session, SessionLists{{"Social"}, {}}, 3540, 60}); });

    // The covers' windows open on both screens, hidden until needed.
    ASSERT_TRUE(coverEventually([&] {
        return onCoverMain(main, [&] {
            // Counts the windows that have a process behind them, one for each of the two screens.
            return std::ranges::count_if(windows->openWindows(), [&](const std::string& id) {
                       return windows->processOf(id).has_value();
                   }) == 2;
        });
    })) << fmt::format("{}", fmt::join(sink->messages(), "\n"))
        << onCoverMain(main, [&] {
               return fmt::format("\nscreens {} windows {} panels {}", server->screens().size(),
                                  fmt::join(windows->openWindows(), " "), covers->panelCount());
           });
    ASSERT_FALSE(desktop_.awaitWindow({"--name", "Mirelund cover page"}).empty()) << "the cover's page loads";
    // `--sync` waits until the window is active, so the pause that follows starts with bravo truly
    // in front.
    ASSERT_TRUE(desktop_.run("/usr/bin/xdotool", {"windowactivate", "--sync", bravoWindow}));
    std::this_thread::sleep_for(1s); // nothing on screen may change meanwhile
    shot("1-bravo-in-front");
    EXPECT_FALSE(onCoverMain(main, [&] { return covers->isShowing(); })) << "the other app is never covered";

    // Taken before the activation is asked for. The figure recorded as `coverShownMs` therefore
    // also holds the time xdotool takes, the polling steps of 50 ms and the check of both frames.
    const auto asked = std::chrono::steady_clock::now();
    // Without `--sync`, unlike bravo above: the cover is meant to take the keyboard from alpha,
    // and a wait for alpha to be active could miss its short turn.
    ASSERT_TRUE(desktop_.run("/usr/bin/xdotool", {"windowactivate", alphaWindow}));
    ASSERT_TRUE(coverEventually([&] { return onCoverMain(main, [&] { return covers->isShowing(); }); }))
        << fmt::format("{}", fmt::join(sink->messages(), "\n")) << onCoverMain(main, [&] {
               std::string text = fmt::format("front {} screen {} own {}\n", model->state().front.value_or(-1),
                                              model->state().screen.over.value_or(-1), model->state().ownPID);
               for (const auto& [pid, app] : model->state().apps)
                   text +=
                       fmt::format("{} {} {} hidden={}\n", pid, app.name, app.signingID.value_or("-"), app.isHidden);
               text += fmt::format("covers {}\n", fmt::join(windows->openWindows(), " "));
               return text;
           });
    EXPECT_EQ(onCoverMain(main, [&] { return covers->viewState().title; }), "Alpha is blocked")
        << "named as its desktop entry names it, not by its window's class";
    // A cover over each screen, by the frame each window has.
    std::map<std::string, std::string> coverFrames;
    // Rebuilds the map from frame to window id at every call. Two windows on the same screen share
    // a key, so a size of 2 needs two different frames, and a window that vanished between the
    // search and the question gets an empty frame, which fails the check until the next try.
    const auto coversOnBothScreens = [&] {
        coverFrames.clear();
        std::istringstream found(
            desktop_.run("/usr/bin/xdotool", {"search", "--onlyvisible", "--class", "Mirelund"}).value_or(""));
        for (std::string window; std::getline(found, window);)
            coverFrames[frameOfCoverWindow(desktop_, window)] = window;
        return coverFrames.size() == 2 && coverFrames.contains("0,0 1280x800") &&
               coverFrames.contains("1280,0 1280x800");
    };
    ASSERT_TRUE(coverEventually(coversOnBothScreens)) << fmt::format("{}", fmt::join(coverFrames, " "));
    // The main screen's takes the keyboard.
    auto coverWindow = coverFrames["0,0 1280x800"] + "\n";
    // Not a timed check: the figure is printed for the benchmark notes.
    RecordProperty(
        "coverShownMs",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()));
    // The cover holds the keyboard, taken back at each reading as the session monitor's come.
    const auto coverHoldsTheKeyboard = [&] {
        onCoverMain(main, [&] { readings->yield(BlockReading{session, SessionLists{{"Social"}, {}}, 3540, 60}); });
        // xdotool ends its answer with a newline, which is why `coverWindow` carries one. It is
        // captured by reference, so the same check serves for the new window once the variable has
        // been given its id.
        return desktop_.run("/usr/bin/xdotool", {"getactivewindow"}) == coverWindow;
    };
    ASSERT_TRUE(coverEventually(coverHoldsTheKeyboard));
    std::this_thread::sleep_for(1s);
    shot("2-alpha-covered-on-both-screens");

    // The browser's keys that close, quit or open a window are the page's, and it drops them.
    const auto endedCovers = [&] {
        // The count runs over the whole log, so it never goes back: it has to be 0 after the
        // browser's keys and exactly 1 after the window manager's close.
        return std::ranges::count_if(sink->messages(), [](const std::string& line) {
            return line.find("ended by itself") != std::string::npos;
        });
    };
    // No window is named, so the keys go to the one with the keyboard, the main screen's cover.
    for (const char* key : {"ctrl+w", "ctrl+q", "ctrl+n", "ctrl+shift+w"})
        ASSERT_TRUE(desktop_.run("/usr/bin/xdotool", {"key", key}));
    std::this_thread::sleep_for(2s); // a window that closed would be gone within this
    EXPECT_EQ(desktop_.run("/usr/bin/xdotool", {"getactivewindow"}), coverWindow);
    // Asks after the ids found before the keys were pressed. A cover that closed and opened again
    // would have a new id, and the old one would give an empty frame. This also looks at the
    // second screen's cover, which the active window says nothing about.
    for (const auto& [frame, window] : coverFrames) EXPECT_EQ(frameOfCoverWindow(desktop_, window), frame) << window;
    EXPECT_EQ(endedCovers(), 0);
    // The window manager's close: the covers ask it to offer none (Motif's hints). Openbox closes the window
    // with the keyboard all the same, so the cover opens again on its screen and takes the keyboard back.
    EXPECT_NE(desktop_.run("/usr/bin/xprop", {"-id", coverFrames["0,0 1280x800"], "_MOTIF_WM_HINTS"})
                  .value_or("")
                  .find("= 0x3, 0x1e,"),
              std::string::npos);
    ASSERT_TRUE(desktop_.run("/usr/bin/xdotool", {"key", "alt+F4"}));
    // The log is asked first. Until the close is logged, the frames found could still be those of
    // the window about to go, and `coverFrames` would keep its old id.
    ASSERT_TRUE(coverEventually([&] { return endedCovers() == 1 && coversOnBothScreens(); }))
        << fmt::format("{}", fmt::join(sink->messages(), "\n"));
    // The reopened cover is a new window with an id of its own, so the id that the keyboard check
    // compares with is replaced.
    coverWindow = coverFrames["0,0 1280x800"] + "\n";
    ASSERT_TRUE(coverEventually([&] {
        return desktop_.run("/usr/bin/xdotool", {"getwindowname", coverFrames["0,0 1280x800"]}) ==
               "Mirelund cover page\n";
    })) << "the page loads in the new window";
    ASSERT_TRUE(coverEventually(coverHoldsTheKeyboard));
    EXPECT_TRUE(onCoverMain(main, [&] { return covers->isShowing(); }));

    // Pressed again until the new window's page, still connecting, takes it.
    ASSERT_TRUE(coverEventually([&] {
        // Each round presses Return and gives the cover a second to go before pressing again,
        // within the outer bound of 20 seconds. Once the cover is gone the inner wait returns at
        // once, so no further Return reaches what lies beneath.
        return desktop_.run("/usr/bin/xdotool", {"key", "Return"}) &&
               coverEventually([&] { return onCoverMain(main, [&] { return !covers->isShowing(); }); }, 1s);
    })) << fmt::format("{}", fmt::join(sink->messages(), "\n"))
        << *desktop_.run("/usr/bin/xdotool", {"getactivewindow"});
    const auto alphaState = desktop_.run("/usr/bin/xprop", {"-id", alphaWindow, "WM_STATE"});
    ASSERT_TRUE(alphaState);
    // Iconic is the X11 state of a minimized window: leaving the cover put the blocked app out of
    // the way without ending it.
    EXPECT_NE(alphaState->find("Iconic"), std::string::npos) << *alphaState;
    std::this_thread::sleep_for(1s);
    shot("3-return-hid-alpha");

    onCoverMain(main, [&] {
        // A reading without a session, lists or times, as when the session is over.
        readings->yield(BlockReading{std::nullopt, SessionLists::none(), std::nullopt, std::nullopt});
    });
    // Waits for the panels to be gone altogether. Hidden ones would not do, since `isShowing` is
    // already false at this point.
    ASSERT_TRUE(coverEventually([&] { return onCoverMain(main, [&] { return covers->panelCount() == 0; }); }));
    ASSERT_TRUE(desktop_.run("/usr/bin/xdotool", {"windowactivate", alphaWindow}));
    // That nothing appears cannot be polled for, so the test gives a cover a fixed time in which
    // it could have come up.
    std::this_thread::sleep_for(2s);
    shot("4-after-the-session");
    EXPECT_FALSE(onCoverMain(main, [&] { return covers->isShowing(); }));

    // Taken down on the main queue, where it was built, with users before what they use. The task
    // group goes first, so the model no longer drives the covers. The web host stops before the
    // view host it was handed by reference, and that goes before the covers its view shows.
    onCoverMain(main, [&] {
        group.reset();
        web->stop();
        coverHost.reset();
        covers.reset();
        windows.reset();
        server.reset();
    });
    (void)alpha->signal(SIGTERM);
    (void)bravo->signal(SIGTERM);
}

} // namespace
} // namespace mirelund::app
