/*
 * Exercises the desktop side of the platform: opening addresses and entries, telling observers
 * about activation, moving items to the trash, and running one browser process per window. The
 * browser tests share a fixture that starts real processes but keeps the main queue on a virtual
 * clock, so results waiting on that queue are handled only when a test calls runReady or advance.
 * Opening a window starts its browser through the launcher, and its end comes back as a call that
 * adds its name to the closed list. The last group runs Chromium on a virtual X desktop and skips
 * itself where that is not possible.
 */
#include "Fixtures/VirtualDesktop.h"
#include "Platform/AppHost/BrowserWindows.h"
#include "Platform/AppHost/DesktopOpener.h"
#include "Platform/AppHost/LiveAppHost.h"
#include "Platform/AppHost/Trash.h"
#include "Platform/AppHost/X11Desktop.h"
#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/RecordingLauncher.h"
#include "Platform/Testing/TempRoot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CaptureLogSink;
using testing::contentsOf;
using testing::ManualClock;
using testing::RecordingLauncher;
using testing::TempRoot;
using testing::writeFile;
using Words = std::vector<std::string>;

TEST(DesktopOpener, ReadsExecLinesAsTheDesktopEntryRulesSay) {
    struct Case {
        const char* name;
        const char* exec;
        std::optional<Words> words;
    };
    // A field code is replaced by nothing, so "--file=%f" keeps "--file=", while a word made of
    // nothing but a code disappears. "%%" stands for one percent sign. A line that leaves no
    // program to run, or whose quotes are unbalanced or begin inside a word, gives no words at
    // all.
    const Case cases[] = {
        {"field codes dropped", "/usr/bin/app %U --new-window %f", Words{"/usr/bin/app", "--new-window"}},
        {"quoted with escapes", R"("/opt/My App/run" "say \"hi\"" 100%%)",
         Words{"/opt/My App/run", "say \"hi\"", "100%"}},
        {"a field code inside a word", "app --file=%f", Words{"app", "--file="}},
        {"unbalanced quote", R"("/usr/bin/app --x)", std::nullopt},
        {"quote inside a word", R"(app a"b")", std::nullopt},
        {"only field codes", "%U %f", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(execArguments(c.exec), c.words);
    }
}

TEST(DesktopOpener, NothingItIsGivenCanBeReadAsAnOption) {
    RecordingLauncher launcher;
    DesktopOpener opener(launcher, "/usr/bin/xdg-open");
    const auto ignore = [](std::expected<pid_t, LaunchError>) {};
    // An address needs a scheme that starts with a letter. That rule alone keeps out "--help" and
    // "-x", which xdg-open would otherwise take as options.
    for (const auto* refused : {"--help", "-x", "no scheme", ":nothing", "1http://x", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(opener.openURL(refused, ignore));
    }
    ASSERT_TRUE(opener.openURL("https://example.org/a b?c=--d", ignore));
    // Made absolute, the path begins with a slash and not with dashes, so "--version" reaches
    // xdg-open as the name of a file in the current folder.
    ASSERT_TRUE(opener.openPath("--version", ignore)) << "a relative path is made absolute";
    ASSERT_TRUE(opener.launchEntry("/usr/bin/env --help %u", ignore));
    // A bare name is looked up before anything is launched, so a missing program fails at once.
    // The list compared below proves that no refused call reached the launcher.
    EXPECT_FALSE(opener.launchEntry("no-such-program-here %u", ignore));
    EXPECT_FALSE(opener.launchEntry("../bin/sh", ignore)) << "a relative program with a folder is never searched";
    const auto here = fs::current_path().string();
    EXPECT_EQ(launcher.launches, (std::vector<Words>{{"/usr/bin/xdg-open", "https://example.org/a b?c=--d"},
                                                     {"/usr/bin/xdg-open", here + "/--version"},
                                                     {"/usr/bin/env", "--help"}}));
}

TEST(LiveAppHost, ObserversHearOnlyRealChangesUntilTheirRegistrationGoes) {
    LiveAppHost host([] {});
    int became = 0;
    int resigned = 0;
    // The returned registration must be kept: the observer is called for as long as it lives.
    auto first = host.observe(ActivationEvent::becameActive, [&] { ++became; });
    auto second = host.observe(ActivationEvent::resignedActive, [&] { ++resigned; });
    // activate already makes the host active, so setActive(true) repeats the state and is not
    // reported. Dropping the first registration silences the second activation, which leaves
    // became at 1, while the two losses of focus give resigned 2.
    host.activate();
    host.setActive(true);
    host.setActive(false);
    first = {};
    host.setActive(true);
    host.setActive(false);
    EXPECT_EQ(became, 1) << "once while registered, and never for a repeat";
    EXPECT_EQ(resigned, 2);

    host.windowsChanged({{"settings-1", false, 0}, {"tour-1", true, 0}});
    host.makeKeyAndOrderFront("settings-1");
    // An identifier the host does not list changes nothing. For "settings-1" the middle value goes
    // from false to true and the order of the list stays as it was.
    host.makeKeyAndOrderFront("nothing");
    EXPECT_EQ(host.windows(), (std::vector<HostWindow>{{"settings-1", true, 0}, {"tour-1", true, 0}}));
}

class TrashTest : public ::testing::Test {
protected:
    TempRoot home_;
    // Not created here, so the first move has to make the folder along with files and info inside
    // it.
    fs::path trashFolder_ = home_ / "data/Trash";
    Trash trash_{trashFolder_};
    // 2026-03-04 05:06:07 local time.
    std::time_t when_ = [] {
        std::tm local{};
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026. With tm_isdst
        // at -1, mktime works out daylight saving itself, and the local time written to the info
        // file is the same in any zone.
        local.tm_year = 126, local.tm_mon = 2, local.tm_mday = 4, local.tm_hour = 5, local.tm_min = 6, local.tm_sec = 7;
        local.tm_isdst = -1;
        return std::mktime(&local);
    }();
};

TEST_F(TrashTest, MovesAnItemIntoFilesWithItsInfoAndGivesClashingNamesANumber) {
    fs::create_directories(home_ / "docs/a dir");
    writeFile(home_ / "docs/report #1.txt", "first");
    writeFile(home_ / "docs/a dir/report #1.txt", "second");
    writeFile(home_ / "docs/a dir/inside", "x");

    const auto first = trash_.moveToTrash(home_ / "docs/report #1.txt", when_);
    ASSERT_TRUE(first) << first.error().describe();
    // The name is already taken in the trash, so the number goes before the extension: "report
    // #1.txt" becomes "report #1.2.txt". This has to happen before the folder is moved, since the
    // file lies inside it.
    const auto second = trash_.moveToTrash(home_ / "docs/a dir/report #1.txt", when_);
    ASSERT_TRUE(second) << second.error().describe();
    const auto folder = trash_.moveToTrash(home_ / "docs/a dir", when_);
    ASSERT_TRUE(folder) << folder.error().describe();

    EXPECT_EQ(*first, trashFolder_ / "files/report #1.txt");
    EXPECT_EQ(*second, trashFolder_ / "files/report #1.2.txt");
    EXPECT_EQ(contentsOf(*second), "second");
    EXPECT_EQ(contentsOf(*folder / "inside"), "x");
    EXPECT_FALSE(fs::exists(home_ / "docs/a dir"));
    // The info file records where the item came from, not its new name. The path is
    // percent-encoded, with a space as %20 and # as %23, but its slashes stay, so the reader can
    // decode it back to the original path.
    EXPECT_EQ(contentsOf(trashFolder_ / "info/report #1.2.txt.trashinfo"),
              "[Trash Info]\nPath=" + (home_ / "docs").string() +
                  "/a%20dir/report%20%231.txt\n"
                  "DeletionDate=2026-03-04T05:06:07\n");
    EXPECT_EQ(home_.names(trashFolder_ / "info"),
              (std::set<std::string>{"report #1.txt.trashinfo", "report #1.2.txt.trashinfo", "a dir.trashinfo"}));
    EXPECT_EQ(testing::modeOf(trashFolder_ / "files") & 0777, 0700u);
}

TEST_F(TrashTest, RefusesWhatCannotGoAndLeavesNothingBehind) {
    // The error names the failing call and the path. It comes from lstat, which does not follow a
    // link, so a link is looked at as an item of its own.
    const auto missing = trash_.moveToTrash(home_ / "nothing.txt", when_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().describe(), "lstat " + (home_ / "nothing.txt").string() + ": No such file or directory");

    writeFile(home_ / "kept.txt", "x");
    ASSERT_TRUE(trash_.moveToTrash(home_ / "kept.txt", when_));
    const auto inside = trash_.moveToTrash(trashFolder_ / "files/kept.txt", when_);
    ASSERT_FALSE(inside) << "the trash's own items stay";
    EXPECT_EQ(inside.error().code, EINVAL);
    EXPECT_FALSE(trash_.moveToTrash(trashFolder_, when_)) << "and so does the trash";

    // A name taken in files/ without its info is passed over, as another program may have left it.
    writeFile(trashFolder_ / "files/orphan", "left");
    // The free name is chosen by looking at files as well as info. "orphan" has no info file, yet
    // its content must not be overwritten, so the new item becomes "orphan.2".
    writeFile(home_ / "orphan", "mine");
    const auto orphan = trash_.moveToTrash(home_ / "orphan", when_);
    ASSERT_TRUE(orphan);
    EXPECT_EQ(*orphan, trashFolder_ / "files/orphan.2");
    EXPECT_EQ(contentsOf(trashFolder_ / "files/orphan"), "left");
    // Just the two successful moves have info files. A refused move that had written its info
    // first and not removed it would show up here.
    EXPECT_EQ(home_.names(trashFolder_ / "info"), (std::set<std::string>{"kept.txt.trashinfo", "orphan.2.trashinfo"}));
}

TEST_F(TrashTest, ATopDirectoryTrashIsTheSharedOneOnlyWhenItIsARealStickyFolder) {
    const auto uid = std::to_string(::getuid());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* expected;
    };
    // The user's folder is either .Trash/<uid> inside the shared trash or .Trash-<uid> beside it.
    // With uid 1000 that means top/.Trash/1000 in the sticky case and top/.Trash-1000 in the other
    // three.
    const Case cases[] = {
        {"no shared trash", [](const fs::path&) {}, ".Trash-"},
        {"a sticky shared trash",
         [](const fs::path& top) {
             // The mode is set by a separate chmod because the mode a new directory gets is cut
             // down by the umask, while chmod sets the bits exactly.
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
         },
         ".Trash/"},
        {"a shared trash without the sticky bit",
         [](const fs::path& top) {
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 0777);
         },
         ".Trash-"},
        {"a link in its place",
         [](const fs::path& top) {
             // The link's target is itself a sticky folder open to everyone, so this case falls
             // back just because .Trash is a link.
             fs::create_directory(top / "elsewhere");
             ::chmod((top / "elsewhere").c_str(), 01777);
             fs::create_directory_symlink(top / "elsewhere", top / ".Trash");
         },
         ".Trash-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so the .Trash made by one cannot decide the next.
        TempRoot top;
        c.prepare(top.path());
        const auto found = trash_.topDirectoryTrash(top.path());
        ASSERT_TRUE(found) << found.error().describe();
        EXPECT_EQ(*found, top / (std::string(c.expected) + uid));
        // The folder is not only named but also created, ready for a first item.
        EXPECT_TRUE(fs::is_directory(*found));
    }
}

const fs::path kBrowserStandIn = MIRELUND_BROWSER_STAND_IN;
// A browser that ignores its pipe and lingers until it is killed.
const fs::path kIdleBrowser = MIRELUND_IDLE_APP;
// The long middle part of the path acts as the secret. It may appear in the launch page, but not
// among the browser's arguments.
constexpr const char* kScenePage = "http://127.0.0.1:4242/s3cr3t-t0ken/settings/";

TEST(BrowserLaunch, PointsChromiumAtAPrivatePageInsteadOfTheAddress) {
    const BrowserWindowRequest request{"popover", kScenePage, WindowSize{360, 480}, WindowPoint{-20, 30}};
    // The app address is a file URL, so the space and the two UTF-8 bytes of "ö" are encoded as
    // %20 and %C3%B6. The profile folder is a plain path in a single argument and stays unencoded.
    // The http address appears nowhere in the list, as command lines can be read by other
    // processes.
    const Words expected{"--app=file:///state/My%20Br%C3%B6wser/popover/launch.html",
                         "--class=Mirelund",
                         "--user-data-dir=/state/My Bröwser/popover",
                         "--remote-debugging-pipe",
                         "--no-first-run",
                         "--no-default-browser-check",
                         "--disable-sync",
                         "--password-store=basic",
                         "--hide-crash-restore-bubble",
                         "--noerrdialogs",
                         "--disable-component-update",
                         "--window-size=360,480",
                         "--window-position=-20,30"};
    EXPECT_EQ(appWindowArguments(request, "/state/My Bröwser/popover", "/state/My Bröwser/popover/launch.html",
                                 BrowserUser::user),
              expected);
    // For root two switches are added at the end and nothing else changes, since Chromium will not
    // run as root with its sandbox.
    auto asRoot = expected;
    asRoot.insert(asRoot.end(), {"--no-sandbox", "--test-type"});
    EXPECT_EQ(appWindowArguments(request, "/state/My Bröwser/popover", "/state/My Bröwser/popover/launch.html",
                                 BrowserUser::root),
              asRoot);

    // location.replace puts the real page in place of the launch page, so going back does not
    // return to it. The no-referrer line keeps the launch page's own location from being sent
    // along.
    EXPECT_EQ(launchPageText(kScenePage),
              "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
              "<title>Mirelund</title><script>location.replace(\"http://127.0.0.1:4242/s3cr3t-t0ken/settings/\")"
              "</script>\n");
}

TEST(BrowserLaunch, RefusesWhatCouldLeaveThePageOrTheProfilesFolder) {
    struct Case {
        const char* name;
        BrowserWindowRequest request;
        BrowserWindowError error;
    };
    const BrowserWindowError badAddress{"page address", "not an http address of plain characters"};
    // The identifier becomes a folder name under the profiles, so separators, blanks, the empty
    // name and 65 characters are refused. The address is written into a quoted string inside a
    // script element, so a quote, a backslash or a closing tag would change the page and is
    // refused as well.
    const Case cases[] = {
        {"empty identifier", {"", kScenePage}, {"", "not a window identifier"}},
        {"a path", {"../tour", kScenePage}, {"../tour", "not a window identifier"}},
        {"a space", {"a b", kScenePage}, {"a b", "not a window identifier"}},
        {"too long", {std::string(65, 'a'), kScenePage}, {std::string(65, 'a'), "not a window identifier"}},
        {"script scheme", {"tour", "javascript:alert(1)"}, badAddress},
        {"local file", {"tour", "file:///etc/passwd"}, badAddress},
        {"leaves the string", {"tour", "http://x/\");alert(1);(\""}, badAddress},
        {"leaves the script", {"tour", "http://x/</script>"}, badAddress},
        {"escape", {"tour", "http://x/\\u0022"}, badAddress},
        {"space", {"tour", "http://x/a b"}, badAddress},
        {"no size", {"tour", kScenePage, WindowSize{0, 100}}, {"tour", "size out of range"}},
        {"huge size", {"tour", kScenePage, WindowSize{100, 40000}}, {"tour", "size out of range"}},
        {"far away", {"tour", kScenePage, std::nullopt, WindowPoint{-40000, 0}}, {"tour", "position out of range"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = checkWindowRequest(c.request);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.error);
    }
    // Shows what must still pass: digits, an underscore and a dash in the identifier, and an https
    // address with a port, a query, a percent escape and a fragment.
    EXPECT_TRUE(checkWindowRequest({"settings_2-b", "https://127.0.0.1:1/x/?a=b&c=%20#top"}));
    // The page text checks the address again by itself, so it does not depend on the caller having
    // run checkWindowRequest first.
    EXPECT_FALSE(launchPageText("http://x/</script>"));
}

TEST(BrowserLaunch, FindsItsFoldersAndChromiumAsTheEnvironmentSays) {
    EXPECT_EQ(browserProfilesFolder("/xdg/state", "/home/a"), fs::path("/xdg/state/mirelund/browser"));
    // A state folder that is not an absolute path is ignored and the home folder is used. With
    // neither value there is no folder to give, and the result is empty.
    EXPECT_EQ(browserProfilesFolder("relative", "/home/a"), fs::path("/home/a/.local/state/mirelund/browser"));
    EXPECT_EQ(browserProfilesFolder(nullptr, nullptr), std::nullopt);

    TempRoot root;
    // Each folder on the path is there for one reason to pass it over: in dir, chromium is itself
    // a folder, and in plain it is a file without the execute bit. The one in bin is the first
    // that can run, so a Chromium in /usr/bin is not reached.
    for (const auto* folder : {"dir/chromium", "plain", "bin"}) fs::create_directories(root / folder);
    writeFile(root / "plain/chromium", "", 0644);
    writeFile(root / "bin/chromium", "#!/bin/sh\n", 0755);
    const auto path = fmt::format("relative:{}:{}:{}:{}", (root / "dir").string(), (root / "plain").string(),
                                  (root / "bin").string(), "/usr/bin");
    EXPECT_EQ(findChromium(path.c_str()), root / "bin/chromium")
        << "folders, files not to run and relative entries are passed over";
}

// Starts each browser at once, as the live launcher does on its own queue, and keeps what it started; while
// `instead` is set, that program is started in the browser's place.
class LaunchingNow final : public ApplicationLauncher {
public:
    // Holds the processes from both ways of launching, in the order they started. The tests pick
    // processes by position, and the fixture kills what is left in it.
    std::vector<pid_t> started;
    std::optional<fs::path> instead;

    void launch(const fs::path& executable, std::vector<std::string> arguments, LaunchCompletion completion) override {
        auto launched = DetachedLauncher::launchNow(executable, arguments);
        if (launched) started.push_back(*launched);
        // Called before launch returns. Code that relies on the completion coming later must
        // therefore put its own work on a queue.
        completion(std::move(launched));
    }
    void launchOnPipe(const fs::path& executable, std::vector<std::string> arguments,
                      PipedLaunchCompletion completion) override {
        auto launched = DetachedLauncher::launchOnPipeNow(instead.value_or(executable), arguments);
        // The pid has to be copied first, because the next line moves the result away. A failed
        // launch adds nothing but is still reported to the completion.
        if (launched) started.push_back(launched->pid);
        completion(std::move(launched));
    }
};

// Waits, within a bound only a hang reaches, for a process to end.
[[nodiscard]] bool processEnds(pid_t pid) {
    // A pidfd becomes readable when its process ends, even if it has not been reaped, and it
    // cannot come to mean another process that is given the same number later.
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // No descriptor is taken to mean that the process has already gone, which is the outcome
    // wanted.
    if (!process) return true;
    pollfd gone{process.get(), POLLIN, 0};
    // Waits up to 20 seconds of real time. A timeout gives 0 and an error gives -1, and both count
    // as not ended.
    return ::poll(&gone, 1, 20'000) == 1;
}

[[nodiscard]] Words commandLineOf(pid_t pid) {
    std::ifstream file(fmt::format("/proc/{}/cmdline", pid), std::ios::binary);
    Words words;
    // The kernel ends each argument with a zero byte, so splitting on it keeps spaces inside an
    // argument. If the process has gone the list is empty, so callers check its size before they
    // index into it.
    for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
    return words;
}

// The application's main queue on a virtual clock and its windows, started by a launcher the test picks; every
// process started is killed at the end.
class BrowserWindowsTest : public ::testing::Test {
protected:
    ~BrowserWindowsTest() override {
        // The windows call back into raised and closed, which are declared after them and would be
        // destroyed first. Resetting here lets the windows go while both lists still exist; the
        // kill afterwards catches browsers that did not end by themselves.
        windows.reset();
        for (const pid_t pid : launcher.started) ::kill(pid, SIGKILL);
    }

    void makeWindows(std::optional<fs::path> browser) {
        windows = std::make_unique<BrowserWindows>(
            *main, launcher, Logger(log, "test", "windows"),
            BrowserWindowsOptions{.browser = std::move(browser),
                                  .profiles = root / "state/mirelund/browser",
                                  .user = ::geteuid() == 0 ? BrowserUser::root : BrowserUser::user,
                                  .bringForward = [this](pid_t pid) {
                                      // Records the request and asks no window manager, so these
                                      // tests need no desktop and can check which process would
                                      // have been raised.
                                      raised.push_back(pid);
                                      return BringForwardOutcome::askedWindowManager;
                                  }});
    }

    // Opens a window whose close is counted in `closed`.
    [[nodiscard]] std::expected<WindowOpening, BrowserWindowError> open(const std::string& identifier) {
        // The address carries "s3cr3t", which lets a test search command lines and the launch page
        // for it.
        return windows->open({identifier, fmt::format("http://127.0.0.1:4242/s3cr3t/{}/", identifier)},
                             [this, identifier] { closed.push_back(identifier); });
    }

    void awaitEnd(pid_t pid) {
        // A failed assertion here leaves just this helper, and the calling test runs on. Once the
        // process is gone, runReady is still needed, because the virtual queue does not run its
        // work by itself.
        ASSERT_TRUE(processEnds(pid));
        clock.runReady();
    }

    TempRoot root;
    ManualClock clock;
    // Made from the clock, so it must be declared below it. The queue's timers move only when the
    // clock is advanced.
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    LaunchingNow launcher;
    std::unique_ptr<BrowserWindows> windows;
    std::vector<pid_t> raised;
    Words closed;
};

TEST_F(BrowserWindowsTest, OneProcessPerWindowOnAPrivateProfileFollowedToItsEnd) {
    makeWindows(kBrowserStandIn);
    int changes = 0;
    const auto observation = windows->observeWindows([&] { ++changes; });
    ASSERT_EQ(open("settings"), WindowOpening::started);
    clock.runReady();
    ASSERT_EQ(launcher.started.size(), 1u);
    const pid_t settings = launcher.started.front();

    const auto profile = root / "state/mirelund/browser/settings";
    const auto arguments = commandLineOf(settings);
    // Guards the fixed positions read next: 0 is the program, 1 the app address and 3 the profile
    // folder.
    ASSERT_GE(arguments.size(), 4u);
    EXPECT_EQ(arguments[1], "--app=" + fileURL(profile / "launch.html"));
    EXPECT_EQ(arguments[3], "--user-data-dir=" + profile.string());
    for (const auto& argument : arguments) EXPECT_EQ(argument.find("s3cr3t"), std::string::npos) << argument;
    struct stat status {};
    // The folder is open to its owner alone and the page is readable by its owner alone. Both
    // matter because the page holds the full address that was kept off the command line.
    ASSERT_EQ(::stat(profile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((profile / "launch.html").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_NE(contentsOf(profile / "launch.html").find("/s3cr3t/settings/"), std::string::npos);

    // The second request finds the window open, so it raises the first process and starts none.
    // The process count below stays at one for each window.
    EXPECT_EQ(open("settings"), WindowOpening::broughtForward);
    ASSERT_EQ(open("tour"), WindowOpening::started);
    clock.runReady();
    EXPECT_EQ(launcher.started.size(), 2u) << "an open window is brought forward, not started again";
    EXPECT_EQ(raised, std::vector<pid_t>{settings});
    EXPECT_EQ(windows->openWindows(), (Words{"settings", "tour"}));

    // However the process ends, a person closing it or a crash, the window is closed once.
    ::kill(settings, SIGKILL);
    awaitEnd(settings);
    EXPECT_EQ(closed, Words{"settings"});
    EXPECT_EQ(windows->openWindows(), Words{"tour"});
    // Two windows opened and one closed make three changes; bringing a window forward is not one
    // of them.
    EXPECT_EQ(changes, 3);
    windows->bringForward("settings");
    EXPECT_EQ(raised.size(), 1u) << "a closed window is not raised";
}

TEST_F(BrowserWindowsTest, ClosingEndsTheProcessThroughItsPipeAndKillsOneThatLingers) {
    makeWindows(kBrowserStandIn);
    ASSERT_EQ(open("settings"), WindowOpening::started);
    // open calls the launcher before it returns, so the replacement is needed around this one
    // call. "settings" keeps a browser that ends when its pipe closes, while "tour" gets one that
    // ignores it.
    launcher.instead = kIdleBrowser;
    const auto stubborn = open("tour");
    launcher.instead.reset();
    ASSERT_EQ(stubborn, WindowOpening::started);
    clock.runReady();
    ASSERT_EQ(launcher.started.size(), 2u);

    windows->close("settings");
    windows->close("tour");
    // This process goes away without the clock moving, so closing the pipe was enough. No kill was
    // needed for it.
    awaitEnd(launcher.started[0]);
    EXPECT_EQ(closed, Words{"settings"});
    // The bound is 5 seconds on the virtual clock: after 4 the idle browser is left alone, and the
    // next second brings the kill. The test itself does not have to wait that long.
    clock.advance(4s);
    EXPECT_EQ(closed, Words{"settings"}) << "still within the bound";
    clock.advance(1s);
    awaitEnd(launcher.started[1]);
    EXPECT_EQ(closed, (Words{"settings", "tour"}));
    EXPECT_TRUE(windows->openWindows().empty());
}

// Opened again while its browser still ends, as a window a person closed and at once asked for again: it opens
// anew once that browser is gone, and is closed only when the new one is; closed before that, it stays closed.
TEST_F(BrowserWindowsTest, AWindowAskedForWhileItClosesOpensAnewOnceItsBrowserHasEnded) {
    makeWindows(kBrowserStandIn);
    // An idle browser keeps the first close unfinished, so the second open really does arrive
    // while the old process is alive.
    launcher.instead = kIdleBrowser;
    ASSERT_EQ(open("update"), WindowOpening::started);
    clock.runReady();
    windows->close("update");
    launcher.instead.reset();
    // The answer is "started" although no new process exists yet. The request is kept, since two
    // browsers must not use one profile at the same time.
    ASSERT_EQ(open("update"), WindowOpening::started);
    EXPECT_EQ(launcher.started.size(), 1u) << "the closing browser still holds the profile";
    // Passing the 5 second bound kills the idle browser. awaitEnd then handles its end, which
    // leads to the new launch, and the further runReady handles that launch's result.
    clock.advance(5s);
    awaitEnd(launcher.started[0]);
    clock.runReady();
    ASSERT_EQ(launcher.started.size(), 2u);
    // The end of the old browser is not reported as a close, because the window was asked for
    // again and lives on in the new process.
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(windows->openWindows(), Words{"update"});

    windows->close("update");
    awaitEnd(launcher.started[1]);
    EXPECT_EQ(closed, Words{"update"});

    ASSERT_EQ(open("tour"), WindowOpening::started);
    clock.runReady();
    windows->close("tour");
    // Reopened and closed again while the first browser is still ending: the second close cancels
    // the waiting open. One process, started[2], serves the whole sequence, and "tour" is reported
    // closed once.
    ASSERT_EQ(open("tour"), WindowOpening::started);
    windows->close("tour");
    awaitEnd(launcher.started[2]);
    EXPECT_EQ(launcher.started.size(), 3u) << "closed again before it reopened";
    EXPECT_EQ(closed, (Words{"update", "tour"}));
    EXPECT_TRUE(windows->openWindows().empty());
}

TEST_F(BrowserWindowsTest, AWindowClosedWhileStartingEndsOnceStarted) {
    makeWindows(kBrowserStandIn);
    ASSERT_EQ(open("settings"), WindowOpening::started);
    // Comes before runReady, so the result of the start is still waiting on the main queue. The
    // close has to be remembered until then, or the browser would stay open with nobody to end it.
    windows->close("settings");
    clock.runReady();
    awaitEnd(launcher.started.front());
    EXPECT_EQ(closed, Words{"settings"});
}

TEST_F(BrowserWindowsTest, ABrowserThatCannotStartClosesItsWindowAndSaysWhy) {
    makeWindows(root / "no-such-browser");
    // The request itself is valid, so open reports a start. The failure arrives through the launch
    // completion, and the window is then closed like any other, so an owner waiting for its close
    // is not left waiting.
    ASSERT_EQ(open("settings"), WindowOpening::started);
    clock.runReady();
    EXPECT_EQ(closed, Words{"settings"});
    EXPECT_TRUE(windows->openWindows().empty());
    EXPECT_EQ(log->messages(LogLevel::error),
              Words{"could not start window settings: execve " + (root / "no-such-browser").string() +
                    ": No such file or directory"});
}

TEST_F(BrowserWindowsTest, RefusedRequestsStartNothing) {
    makeWindows(kBrowserStandIn);
    // The identifier is checked before anything is written: neither the profiles folder nor a
    // process comes into being.
    const auto refused = windows->open({"../settings", kScenePage}, [] {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, "not a window identifier");
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_FALSE(fs::exists(root / "state"));
}

TEST_F(BrowserWindowsTest, EndsABrowserLeftOnTheWindowsProfileAndNoOtherProcess) {
    makeWindows(kBrowserStandIn);
    const auto profile = root / "state/mirelund/browser/settings";
    fs::create_directories(profile);
    const auto leftover = DetachedLauncher::launchNow(kIdleBrowser, {"--user-data-dir=" + profile.string()});
    ASSERT_TRUE(leftover);
    // Added by hand so that the fixture kills it if the code under test does not. It also makes
    // the count below 2, the leftover and the new browser.
    launcher.started.push_back(*leftover);
    // Chromium marks a profile in use with a SingletonLock link whose target is the host name, a
    // dash and the pid. The file it seems to point to does not exist, and only the text of the
    // link counts.
    fs::create_symlink(fmt::format("host-{}", *leftover), profile / "SingletonLock");
    ASSERT_EQ(open("settings"), WindowOpening::started);
    EXPECT_TRUE(processEnds(*leftover));
    EXPECT_EQ(launcher.started.size(), 2u);

    // A stale lock naming a process that reused the pid: this test's own process must survive it.
    const auto tour = root / "state/mirelund/browser/tour";
    fs::create_directories(tour);
    // The pid in the lock is alive but its command line does not name this profile, unlike the
    // leftover above. The pid alone must not be enough to kill a process, or the test would end
    // itself here.
    fs::create_symlink(fmt::format("host-{}", ::getpid()), tour / "SingletonLock");
    ASSERT_EQ(open("tour"), WindowOpening::started);
}

TEST_F(BrowserWindowsTest, WithoutChromiumThePrivatePageGoesToTheDefaultBrowserUnfollowed) {
    RecordingLauncher recording;
    // No browser is given, so the launch page is passed to xdg-open. The address stays off the
    // command line in this case too.
    BrowserWindows unfollowed(*main, recording, Logger(log, "test", "windows"),
                              BrowserWindowsOptions{.profiles = root / "browser"});
    EXPECT_EQ(unfollowed.open({"settings", kScenePage}, [&] { closed.emplace_back("settings"); }),
              WindowOpening::handedToDefaultBrowser);
    EXPECT_EQ(recording.launches,
              (std::vector<Words>{{"/usr/bin/xdg-open", fileURL(root / "browser/settings/launch.html")}}));
    // xdg-open hands the page on, so there is no process whose end would mean that the window
    // closed. The window is not listed and its close is not called.
    EXPECT_TRUE(unfollowed.openWindows().empty());
    clock.runReady();
    EXPECT_TRUE(closed.empty());
}

TEST_F(BrowserWindowsTest, TheHostsWindowsAreTheBrowserWindowsNewestInFront) {
    makeWindows(kBrowserStandIn);
    // The host shares the windows; the fixture keeps its own pointer for opening them.
    std::shared_ptr<BrowserWindows> shared(windows.get(), [](BrowserWindows*) {});
    LiveAppHost host([] {}, shared);
    Words activity;
    auto became = host.observe(ActivationEvent::becameActive, [&] { activity.push_back("became active"); });
    auto resigned = host.observe(ActivationEvent::resignedActive, [&] { activity.push_back("resigned"); });
    // Asks the host afresh on each call, so the order seen is the current one, front window first.
    const auto identifiers = [&] {
        Words names;
        for (const auto& window : host.windows()) names.push_back(window.identifier);
        return names;
    };
    ASSERT_EQ(open("settings"), WindowOpening::started);
    ASSERT_EQ(open("tour"), WindowOpening::started);
    clock.runReady();
    EXPECT_EQ(identifiers(), (Words{"tour", "settings"}));
    EXPECT_EQ(activity, Words{"became active"}) << "a window opened takes the focus";

    host.makeKeyAndOrderFront("settings");
    EXPECT_EQ(identifiers(), (Words{"settings", "tour"}));
    // activate raises the front window, which is "settings" after the call above. That is why its
    // pid is recorded twice, once for each call.
    host.activate();
    EXPECT_TRUE(host.isActive());
    EXPECT_EQ(raised, (std::vector<pid_t>{launcher.started[0], launcher.started[0]}));

    // "tour" is still open after this, so the host stays active and nothing is reported. The
    // single "resigned" below belongs to the last window.
    windows->close("settings");
    awaitEnd(launcher.started[0]);
    EXPECT_EQ(identifiers(), Words{"tour"});
    windows->close("tour");
    awaitEnd(launcher.started[1]);
    EXPECT_EQ(activity, (Words{"became active", "resigned"})) << "with no window left, nothing of ours has the focus";
}

// Serves "/<secret>/<scene>/" as a page titled "<scene> page" on a loopback port, and 404 for anything else.
class SecretPageServer {
public:
    // Used both to build the page addresses and to search command lines, so it has to be a text
    // that no unrelated process would carry.
    static constexpr const char* kSecret = "Zq8-page-secret-4471";

    SecretPageServer() {
        listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays 0, which lets the kernel pick a free one; getsockname then reads which it
        // was. If any step fails the constructor returns with port_ at 0 and no thread, and the
        // destructor allows for that.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 8) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Started last, when the listener and the port are set, since the thread uses the members
        // from its first moment.
        serving_ = std::thread([this] { serve(); });
    }
    ~SecretPageServer() {
        // The flag must be set before the join, as the thread leaves its loop by reading it. It
        // looks at least every 100 ms while no one connects, and joining keeps the listener alive
        // until it is done.
        stopping_ = true;
        if (serving_.joinable()) serving_.join();
    }

    [[nodiscard]] std::string url(std::string_view scene) const {
        return fmt::format("http://127.0.0.1:{}/{}/{}/", port_, kSecret, scene);
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_.get(), POLLIN, 0};
            if (::poll(&waiting, 1, 100) != 1) continue;
            const UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) continue;
            std::string request;
            char buffer[4096];
            // A request may arrive in several pieces, so reading goes on until the blank line that
            // ends the headers. It also stops at 16 KB, after 5 seconds of silence, or when the
            // other side closes, so one connection cannot hold the server for ever.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16'384) {
                pollfd readable{connection.get(), POLLIN, 0};
                if (::poll(&readable, 1, 5'000) != 1) break;
                const auto count = ::read(connection.get(), buffer, sizeof buffer);
                if (count <= 0) break;
                request.append(buffer, static_cast<std::size_t>(count));
            }
            const auto prefix = fmt::format("GET /{}/", kSecret);
            // For "GET /<secret>/tour/ HTTP/1.1" the search starts behind the prefix and stops at
            // the slash after "tour", so the scene is the text between. A wrong secret or a
            // missing final slash leaves the 404 in place.
            const auto sceneEnd = request.find("/ HTTP/", prefix.size());
            std::string response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            if (request.starts_with(prefix) && sceneEnd != std::string::npos) {
                const auto body = fmt::format("<!doctype html><title>{} page</title><body style=\"background:#dfe8f5;"
                                              "font:24px sans-serif\">The {} scene</body>",
                                              request.substr(prefix.size(), sceneEnd - prefix.size()),
                                              request.substr(prefix.size(), sceneEnd - prefix.size()));
                response = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\n"
                                       "Connection: close\r\n\r\n{}",
                                       body.size(), body);
            }
            (void)!::write(connection.get(), response.data(), response.size());
        }
    }

    UniqueFd listener_;
    unsigned short port_ = 0;
    // Written by the test's thread and read by the serving thread, so it has to be atomic.
    std::atomic<bool> stopping_ = false;
    std::thread serving_;
};

// Chromium's real windows on a desktop of the test's own.
class BrowserWindowsOnADesktop : public BrowserWindowsTest {
protected:
    void SetUp() override {
        // A skip returns from SetUp and the test body is not run, so windows is set whenever a
        // body starts.
        if (!desktop.skipReason().empty()) GTEST_SKIP() << desktop.skipReason();
        const auto chromium = findChromium("/usr/bin");
        if (!chromium) GTEST_SKIP() << "Chromium is not installed (scripts/install-deps installs it)";
        // Unlike makeWindows this gives no bringForward, so windows are raised by the default way
        // on the real desktop.
        windows = std::make_unique<BrowserWindows>(
            *main, launcher, Logger(log, "test", "windows"),
            BrowserWindowsOptions{.browser = *chromium,
                                  .profiles = root / "browser",
                                  .user = ::geteuid() == 0 ? BrowserUser::root : BrowserUser::user});
    }

    // Opens the scene's window and waits until it is shown; its X window identifier.
    [[nodiscard]] std::string openShown(std::string_view scene, std::optional<WindowPoint> position = std::nullopt) {
        const auto opened = windows->open({std::string(scene), pages.url(scene), WindowSize{480, 320}, position},
                                          [this, scene] { closed.emplace_back(scene); });
        // A function that returns a value cannot use ASSERT, so a failure is recorded and the
        // empty identifier tells the caller, who must check it.
        EXPECT_EQ(opened, WindowOpening::started);
        clock.runReady();
        // Waits for the page's own title, so the launch page has handed over to the address.
        auto found = desktop.awaitWindow({"--onlyvisible", "--name", fmt::format("^{} page$", scene)});
        EXPECT_FALSE(found.empty()) << "no window for " << scene;
        return found;
    }

    // Waits until the window manager reports `window` (in xdotool's decimal) as the active one.
    [[nodiscard]] bool becomesActive(const std::string& window) const {
        // xdotool prints window identifiers in decimal while the root property shows them in
        // hexadecimal: 4194305 is looked for as 0x400001.
        return desktop.awaitRootProperty("_NET_ACTIVE_WINDOW", fmt::format("window id # {:#x}", std::stoul(window)));
    }

    [[nodiscard]] pid_t processOf(const std::string& window) const {
        // stoi stops at the line break after the number. If xdotool fails the result is 0, which
        // is no process of ours.
        return std::stoi(desktop.run("/usr/bin/xdotool", {"getwindowpid", window}).value_or("0"));
    }

    // Members of this class are destroyed before the base destructor runs, so the desktop and the
    // page server are gone by the time it closes windows a test left open.
    mirelund::testing::VirtualDesktop desktop;
    SecretPageServer pages;
};

TEST_F(BrowserWindowsOnADesktop, OpensAMirelundWindowBringsItForwardAndClosesIt) {
    const auto settings = openShown("settings", WindowPoint{60, 60});
    ASSERT_FALSE(settings.empty());
    // The class comes from the --class argument, so this shows that Chromium took it and that the
    // desktop can group the windows under our name.
    const auto ofOurClass = desktop.run("/usr/bin/xdotool", {"search", "--onlyvisible", "--class", "Mirelund"});
    ASSERT_TRUE(ofOurClass);
    EXPECT_NE(ofOurClass->find(settings), std::string::npos);
    // Found by the process the X server names as the window's maker, where it was put.
    EXPECT_EQ(windowPosition(processOf(settings)), (WindowPoint{60, 60}));
    EXPECT_EQ(windowPosition(::getpid()), std::nullopt) << "this process made no window of ours";

    // Nothing of the address's secret is on any process's command line.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Entries of /proc that are not plain numbers are not processes. One that ends during the
        // loop reads as empty and passes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(commandLine.find(SecretPageServer::kSecret), std::string::npos) << "process " << name;
    }

    const auto tour = openShown("tour", WindowPoint{300, 200});
    ASSERT_FALSE(tour.empty());
    EXPECT_TRUE(becomesActive(tour)) << "a new window takes the focus";
    // "tour" was active just before, so "settings" becoming active can only come from this call.
    windows->bringForward("settings");
    EXPECT_TRUE(becomesActive(settings)) << "brought forward";
    const fs::path screenshots = MIRELUND_SCREENSHOTS;
    fs::create_directories(screenshots);
    EXPECT_TRUE(desktop.screenshot(screenshots / "browser-windows.png"));

    // Read while the window exists, because afterwards the X server can no longer say which
    // process made it.
    const pid_t process = processOf(settings);
    windows->close("settings");
    awaitEnd(process);
    EXPECT_EQ(closed, Words{"settings"});
    EXPECT_EQ(windows->openWindows(), Words{"tour"});
}

// The live processes of the session `leader` leads: a browser window's renderer, GPU, zygote and other helpers.
[[nodiscard]] std::vector<pid_t> sessionOf(pid_t leader) {
    std::vector<pid_t> members;
    std::error_code error;
    // A process may end while it is read: what it left unread is passed over.
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = contentsOf(entry->path() / "stat");
        // The command name stands in brackets and may itself contain spaces or brackets, so the
        // fields are counted from the last closing one. For "812 (a) b) S 1 812 812 ..." the text
        // from two characters on is "S 1 812 812 ...", which gives the state, parent, group and
        // session.
        const auto command = stat.rfind(')');
        if (command == std::string::npos || command + 2 >= stat.size()) continue;
        std::istringstream fields(stat.substr(command + 2));
        std::string state, parent, group;
        pid_t session = 0;
        fields >> state >> parent >> group >> session;
        // A zombie has ended and merely waits to be reaped, so it is not counted. If the line
        // could not be parsed the session stays 0, which matches no browser's pid.
        if (session == leader && state != "Z") members.push_back(std::stoi(name));
    }
    return members;
}

TEST_F(BrowserWindowsOnADesktop, EveryProcessOfTheBrowserEndsWithTheWindowsOwner) {
    ASSERT_FALSE(openShown("settings").empty());
    // Asks the windows by identifier, not the fixture's processOf, which goes by X window. The pid
    // is copied out because the windows are gone when it is used again.
    const auto browser = windows->processOf("settings");
    ASSERT_TRUE(browser);
    // Without helpers to begin with, finding the session empty later would prove little.
    ASSERT_GT(sessionOf(*browser).size(), 1u) << "the browser runs helper processes of its own";
    // As the program's end does, however it comes: the pipe closes with its owner, and nothing is signalled.
    windows.reset();
    // Real time, not the virtual clock, since real processes are being waited for. The session is
    // read every 20 ms, and the loop ends as soon as it is empty.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!sessionOf(*browser).empty() && std::chrono::steady_clock::now() < deadline) ::usleep(20'000);
    EXPECT_EQ(sessionOf(*browser), std::vector<pid_t>{}) << "still running 2 s later";
}

TEST_F(BrowserWindowsOnADesktop, APersonClosingTheWindowClosesTheScene) {
    struct Case {
        const char* name;
        std::vector<Words> steps;
    };
    // "<window>" marks where the identifier goes, which is known only once the window is shown.
    // The first case closes through the browser's own shortcut, the second cuts its connection to
    // the X server; both must be reported alike.
    const Case cases[] = {
        {"control-W", {{"windowactivate", "--sync", "<window>"}, {"key", "--window", "<window>", "ctrl+w"}}},
        {"the window killed", {{"windowkill", "<window>"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and still holds the close from the case before.
        closed.clear();
        const auto window = openShown("settings");
        ASSERT_FALSE(window.empty());
        // Must be read before the steps, which take the window away.
        const pid_t process = processOf(window);
        // Copied on purpose: the marker is replaced in the copy, as the table of cases is const.
        for (auto step : c.steps) {
            std::ranges::replace(step, std::string("<window>"), window);
            ASSERT_TRUE(desktop.run("/usr/bin/xdotool", step));
        }
        awaitEnd(process);
        EXPECT_EQ(closed, Words{"settings"});
    }
}

} // namespace
} // namespace mirelund::platform
