/*
 * Keeps one record for each browser window from the request to open it until its process has
 * ended, with all of that state in a shared `State` that callbacks reach through weak pointers.
 * Opening checks the request, prepares the profile and launch page, clears the profile of a
 * leftover browser, and launches; the launcher's answer is posted to the main queue and moves the
 * record from starting to running. Closing only drops the pipe and sets a timer, and the record
 * goes when the process exit is seen. `ended` is the one place where a record is removed, and it
 * also starts a reopening that waited for the profile.
 */
#include "Platform/AppHost/BrowserWindows.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Workspace/ProcessExitSource.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLaunchPage = "launch.html";

[[nodiscard]] BrowserWindowError systemError(std::string subject, const char* call, int code) {
    return BrowserWindowError{std::move(subject), fmt::format("{}: {}", call, std::strerror(code))};
}

// The folder is made for this user alone; one that is not a real folder of this user's is refused.
[[nodiscard]] std::expected<void, BrowserWindowError> makePrivateFolder(const fs::path& folder) {
    // An existing entry is accepted here and judged by the checks below, so a first run and later
    // runs take the same path.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(systemError(folder, "mkdir", errno));
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return std::unexpected(systemError(folder, "lstat", errno));
    // `lstat` describes a symbolic link itself rather than its target, so a link put in the
    // folder's place fails this test even when it leads to a folder of this user's.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return std::unexpected(BrowserWindowError{folder, "not a folder of this user's"});
    // Reached only once ownership is known. It tightens a folder that already existed with wider
    // permissions, and also clears the set-id and sticky bits, as the mask 07777 covers them.
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(systemError(folder, "chmod", errno));
    return {};
}

[[nodiscard]] std::expected<fs::path, BrowserWindowError> makeProfile(const fs::path& profiles,
                                                                      const std::string& identifier) {
    std::error_code error;
    // Only the folders above `profiles` get default permissions. `profiles` is made private before
    // anything is created inside it, and `identifier` must have passed `checkWindowRequest`, since
    // it becomes a path component.
    fs::create_directories(profiles.parent_path(), error);
    if (error) return std::unexpected(BrowserWindowError{profiles.parent_path(), error.message()});
    if (auto made = makePrivateFolder(profiles); !made) return std::unexpected(made.error());
    auto profile = profiles / identifier;
    if (auto made = makePrivateFolder(profile); !made) return std::unexpected(made.error());
    return profile;
}

[[nodiscard]] std::expected<fs::path, BrowserWindowError> writeLaunchPage(const fs::path& profile,
                                                                          const std::string& text) {
    auto page = profile / kLaunchPage;
    // The page is rewritten at each opening, because the address may differ from the last one.
    // O_NOFOLLOW makes the open fail if the page's name is a symbolic link, so the address is not
    // written to a file elsewhere.
    UniqueFd file(::open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(systemError(page, "open", errno));
    // The mode given to `open` counts only when the file is created, so an existing page is
    // narrowed to 0600 here, before the address is written to it.
    if (::fchmod(file.get(), 0600) != 0) return std::unexpected(systemError(page, "fchmod", errno));
    // A write may take only part of the text, so the loop goes on from the bytes already written
    // and repeats a call interrupted by a signal.
    for (std::size_t written = 0; written < text.size();) {
        const auto count = ::write(file.get(), text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(systemError(page, "write", errno));
        written += static_cast<std::size_t>(count);
    }
    return page;
}

// A failed call gives -1, which makes the result empty; callers test for that instead of reading
// an error.
[[nodiscard]] UniqueFd openProcess(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

void signalProcess(const UniqueFd& process, int signalNumber) {
    if (process) ::syscall(SYS_pidfd_send_signal, process.get(), signalNumber, nullptr, 0);
}

// A browser holding the profile names itself in the profile's lock ("<host>-<pid>"). It is one of ours only while
// that process runs with this very profile folder: a stale lock can name a pid reused by anything else. The
// process is held before its command line is read, so the one checked is the one returned.
[[nodiscard]] UniqueFd browserOnProfile(const fs::path& profile) {
    std::error_code error;
    const auto lock = fs::read_symlink(profile / "SingletonLock", error).string();
    // The last dash is the separator, because a host name may hold dashes itself: "my-host-4321"
    // gives 4321.
    const auto dash = lock.rfind('-');
    if (error || dash == std::string::npos) return UniqueFd();
    pid_t pid = 0;
    for (const char digit : std::string_view(lock).substr(dash + 1)) {
        // The limit is tested before multiplying: a pid of at most 100,000,000 grows to at most
        // 1,000,000,009, which fits a 32-bit int. A name ending in the dash leaves pid 0, for
        // which no process can be opened, so the result is empty.
        if (digit < '0' || digit > '9' || pid > 1'000'000'000 / 10) return UniqueFd();
        pid = pid * 10 + (digit - '0');
    }
    auto process = openProcess(pid);
    std::ifstream commandLine(fmt::format("/proc/{}/cmdline", pid), std::ios::binary);
    const std::string wanted = "--user-data-dir=" + profile.string();
    // The kernel separates the arguments with NUL bytes, so each word is one whole argument and a
    // profile path with spaces still compares correctly.
    for (std::string word; process && std::getline(commandLine, word, '\0');) {
        if (word == wanted) return process;
    }
    return UniqueFd();
}

} // namespace

// Owned by `BrowserWindows` and shared so that launch answers and observer registrations can
// outlive that object: they hold weak pointers and do nothing once it is gone.
struct BrowserWindows::State : std::enable_shared_from_this<BrowserWindows::State> {
    // A record is starting while `process` is empty, running once `started` fills it, and closing
    // once `closeRequested` is set, which can already happen while it is starting. It stays in
    // `windows` through all three.
    struct BrowserWindow {
        std::string identifier;
        Work onClosed;
        UniqueFd process; // a pidfd, so that no signal reaches a process that reused the pid; empty while starting
        pid_t pid = 0;
        PipedProcess pipe; // the browser ends when this closes
        Cancellable exitWatch;
        Cancellable killTimer;
        bool closeRequested = false;
        // Asked to open again while it closed: the new window starts once this one's browser, which holds the
        // profile, has ended.
        std::optional<std::pair<BrowserWindowRequest, Work>> reopen;
    };

    State(SerialQueue& queue, ApplicationLauncher& starter, Logger log, BrowserWindowsOptions given)
        : main(queue), launcher(starter), logger(std::move(log)), options(std::move(given)) {}

    SerialQueue& main;
    ApplicationLauncher& launcher;
    Logger logger;
    BrowserWindowsOptions options;
    // In opening order, with at most one record per identifier: `open` adds one only when `find`
    // has none.
    std::vector<std::shared_ptr<BrowserWindow>> windows;
    int nextObserver = 0;
    std::map<int, std::function<void()>> observers;

    [[nodiscard]] std::shared_ptr<BrowserWindow> find(std::string_view identifier) const {
        const auto found = std::ranges::find(windows, identifier, &BrowserWindow::identifier);
        return found == windows.end() ? nullptr : *found;
    }

    void changed() {
        // A copy: an observer may drop its own registration.
        std::vector<std::function<void()>> calling;
        // Because the whole list is copied first, an observer dropped by an earlier one in this
        // round is still called once more, and one added during the round waits for the next
        // change.
        for (const auto& [key, observer] : observers) calling.push_back(observer);
        for (const auto& observer : calling) observer();
    }

    void ended(const std::shared_ptr<BrowserWindow>& window) {
        const auto found = std::ranges::find(windows, window);
        // The exit watch, a failed start and a failed follow-up all lead here. A record already
        // removed is ignored, so its callback cannot run twice.
        if (found == windows.end()) return;
        windows.erase(found);
        auto onClosed = std::move(window->onClosed);
        window->exitWatch.cancel();
        window->killTimer.cancel();
        // The record is already out of `windows`, so observers and `onClosed` see the window as
        // gone when they ask for the open windows.
        changed();
        if (onClosed) onClosed();
        // The old browser has ended, so the profile is free for the new one. `open` leaves the
        // callback untouched when it fails, which is why it can still be called below to report
        // the close.
        if (auto reopen = std::move(window->reopen)) {
            auto& [request, onReopenedClosed] = *reopen;
            if (auto opened = open(request, onReopenedClosed); !opened) {
                logger.error(
                    fmt::format("could not open window {} again: {}", request.identifier, opened.error().describe()));
                if (onReopenedClosed) onReopenedClosed();
            }
        }
    }

    // Needs a running process. Dropping the pipe asks the browser to end, and the kill follows
    // only if the record still exists after `closeBound`, 5 seconds by default. Neither step
    // removes the record; the exit watch does that through `ended`.
    void terminate(const std::shared_ptr<BrowserWindow>& window) {
        window->pipe = {};
        window->killTimer = main.postAfter(options.closeBound, [weak = std::weak_ptr(window)] {
            if (auto stillOpen = weak.lock()) signalProcess(stillOpen->process, SIGKILL);
        });
    }

    // The kill is waited for, briefly: a browser that still holds the profile would take the new page over.
    void endBrowserOnProfile(const fs::path& profile, const std::string& identifier) const {
        const auto process = browserOnProfile(profile);
        if (!process) return;
        logger.notice(fmt::format("ending a browser left on the profile of window {}", identifier));
        signalProcess(process, SIGKILL);
        // A pidfd becomes readable when its process ends. The wait holds up the calling queue for
        // up to 2 seconds, starts afresh after a signal, and on a timeout the opening goes on
        // regardless.
        pollfd gone{process.get(), POLLIN, 0};
        while (::poll(&gone, 1, 2'000) < 0 && errno == EINTR) {}
    }

    void failedToStart(const std::shared_ptr<BrowserWindow>& window, const LaunchError& failure) {
        logger.error(fmt::format("could not start window {}: {}", window->identifier, failure.describe()));
        ended(window);
    }

    void started(const std::shared_ptr<BrowserWindow>& window, PipedProcess browser) {
        window->pid = browser.pid;
        // The pidfd is opened before the exit watch is set, and the pid is read before `browser`
        // is moved into the record, which then owns the pipe that keeps the browser alive.
        window->process = openProcess(browser.pid);
        window->pipe = std::move(browser);
        auto watch = watchProcessExit(main, window->pid, [weak = std::weak_ptr(window), this] {
            if (auto running = weak.lock()) ended(running);
        });
        if (!window->process || !watch) {
            // Gone already, or not to be followed: either way it is not a window this system can keep.
            logger.error(fmt::format("window {} ended as it started", window->identifier));
            signalProcess(window->process, SIGKILL);
            ended(window);
            return;
        }
        window->exitWatch = std::move(*watch);
        // A close that came during the start could only set the flag, as there was no process or
        // pipe yet; it is carried out now.
        if (window->closeRequested) terminate(window);
    }

    // `onClosed` is taken only when the window opens or waits to.
    [[nodiscard]] std::expected<WindowOpening, BrowserWindowError> open(const BrowserWindowRequest& request,
                                                                        Work& onClosed) {
        if (auto checked = checkWindowRequest(request); !checked) return std::unexpected(checked.error());
        const auto existing = find(request.identifier);
        if (existing && existing->closeRequested) {
            // Its close is not heard: to whoever opened it, the window closes only when the new one does.
            existing->onClosed = {};
            // A further open while this one waits replaces both the request and the callback, so
            // the latest request is the one that opens.
            existing->reopen.emplace(request, std::move(onClosed));
            return WindowOpening::started;
        }
        if (existing) {
            // A window still starting has no process to raise, but it counts as open, so no second
            // browser is launched on its profile.
            if (existing->process) options.bringForward(existing->pid);
            return WindowOpening::broughtForward;
        }
        auto profile = makeProfile(options.profiles, request.identifier);
        if (!profile) return std::unexpected(profile.error());
        // The text can be taken without a test because `checkWindowRequest` has already put the
        // same address through `checkURL`.
        auto page = writeLaunchPage(*profile, *launchPageText(request.url));
        if (!page) return std::unexpected(page.error());

        // On this path no record is made and `onClosed` is left with the caller. The callback
        // copies the logger and identifier, so it does not depend on this object still existing.
        if (!options.browser) {
            launcher.launch(options.opener, {fileURL(*page)},
                            [logger = logger, identifier = request.identifier](auto launched) {
                                if (!launched)
                                    logger.error(fmt::format("could not open window {}: {}", identifier,
                                                             launched.error().describe()));
                            });
            return WindowOpening::handedToDefaultBrowser;
        }

        // Has to come before the launch: a browser still holding the profile would receive the
        // page, and the new process would exit at once.
        endBrowserOnProfile(*profile, request.identifier);
        auto window = std::make_shared<BrowserWindow>();
        window->identifier = request.identifier;
        window->onClosed = std::move(onClosed);
        // Listed before the launch is answered, so that a second open or a close in the meantime
        // finds the record.
        windows.push_back(window);
        // The launcher answers on its own queue; the answer is taken on the main queue, if this is still there. A
        // browser whose owner is gone ends as its pipe is dropped here.
        launcher.launchOnPipe(*options.browser, appWindowArguments(request, *profile, *page, options.user),
                              [&queue = main, weakState = weak_from_this(), weakWindow = std::weak_ptr(window)](
                                  std::expected<PipedProcess, LaunchError> launched) mutable {
                                  // The answer is moved along, not copied, because it owns the
                                  // pipe; hence both lambdas are mutable.
                                  queue.post([weakState, weakWindow, launched = std::move(launched)]() mutable {
                                      auto state = weakState.lock();
                                      auto starting = weakWindow.lock();
                                      if (!state || !starting) return;
                                      if (launched) state->started(starting, std::move(*launched));
                                      else state->failedToStart(starting, launched.error());
                                  });
                              });
        changed();
        return WindowOpening::started;
    }
};

BrowserWindows::BrowserWindows(SerialQueue& main, ApplicationLauncher& launcher, Logger logger,
                               BrowserWindowsOptions options)
    : state_(std::make_shared<State>(main, launcher, std::move(logger), std::move(options))) {}

BrowserWindows::~BrowserWindows() {
    // A window still starting has no pipe here yet. Its answer finds the weak pointers empty later
    // and drops the pipe then.
    for (const auto& window : state_->windows) window->pipe = {};
}

std::expected<WindowOpening, BrowserWindowError> BrowserWindows::open(const BrowserWindowRequest& request,
                                                                      Work onClosed) {
    return state_->open(request, onClosed);
}

void BrowserWindows::close(std::string_view identifier) {
    const auto window = state_->find(identifier);
    if (window && window->reopen) {
        // Closed again before it reopened: it stays closed, and whoever opened it last hears so.
        window->onClosed = std::move(window->reopen->second);
        window->reopen.reset();
    }
    if (!window || window->closeRequested) return;
    window->closeRequested = true;
    // With no process yet, the flag alone is enough: `started` reads it and ends the browser as
    // soon as there is one.
    if (window->process) state_->terminate(window);
}

void BrowserWindows::bringForward(std::string_view identifier) {
    const auto window = state_->find(identifier);
    if (window && window->process) state_->options.bringForward(window->pid);
}

std::vector<std::string> BrowserWindows::openWindows() const {
    std::vector<std::string> identifiers;
    for (const auto& window : state_->windows) identifiers.push_back(window->identifier);
    return identifiers;
}

std::optional<pid_t> BrowserWindows::processOf(std::string_view identifier) const {
    const auto window = state_->find(identifier);
    // Nothing is given while the window is starting. A closing window still reports its pid until
    // the process has ended.
    if (!window || !window->process) return std::nullopt;
    return window->pid;
}

bool BrowserWindows::isWindowProcess(pid_t pid) const {
    // Testing `process` first keeps the pid 0 of a starting record from matching.
    return std::ranges::any_of(state_->windows,
                               [pid](const auto& window) { return window->process && window->pid == pid; });
}

HostObservation BrowserWindows::observeWindows(std::function<void()> changed) {
    const int key = state_->nextObserver++;
    state_->observers.emplace(key, std::move(changed));
    // A shared pointer made from null with a deleter still runs that deleter when its last copy
    // goes, so the registration needs no object of its own. The weak pointer lets it outlive
    // `BrowserWindows`, in which case dropping it does nothing.
    return HostObservation(std::shared_ptr<void>(nullptr, [weak = std::weak_ptr(state_), key](void*) {
        if (auto state = weak.lock()) state->observers.erase(key);
    }));
}

} // namespace mirelund::platform
