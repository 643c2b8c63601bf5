#pragma once

// The application's windows: each scene's page in a Chromium app window of its own. Every window runs its own
// browser process, on a profile folder of the application's own kept for that window alone (with one profile
// shared, a second window's launch would hand its page to the first process and exit at once), so a window is
// open exactly while its process runs, and the process's end — however it came, a person closing the window, the
// application closing it, a crash — is the window's close. Never the user's own browser profile.
//
// No window outlives the program. Each browser is started on a DevTools pipe that only this object holds
// (`--remote-debugging-pipe`, see ApplicationLauncher.h), and Chromium ends, with its renderer, GPU and zygote
// processes, when that pipe closes: when the window is closed here, when this is destroyed, and when the program
// ends in any way, a crash and SIGKILL included, since the kernel then closes the pipe. A browser still starting
// reads its pipe, and so ends, only once its start-up is through.
//
// The page's address holds the view host's secret; it is kept off every command line and out of every log (see
// BrowserLaunch.h).
//
// Without Chromium a page is handed to the desktop's default browser (`xdg-open`): that window is not this
// system's to follow, so it is never listed, brought forward or closed here, and its close observer never runs.
//
// Everything is called on the main queue given, and every observer runs there. A window whose browser cannot be
// started is logged and closed at once, its observer included.

#include "Platform/AppHost/AppHost.h"
#include "Platform/AppHost/BrowserLaunch.h"
#include "Platform/AppHost/X11Desktop.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Workspace/ApplicationLauncher.h"

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

struct BrowserWindowsOptions {
    // Chromium (see `findChromium`); without it pages go to `opener`.
    std::optional<std::filesystem::path> browser;
    std::filesystem::path opener = "/usr/bin/xdg-open";
    // Holds one profile folder per window (see `browserProfilesFolder`); made with mode 0700.
    std::filesystem::path profiles;
    BrowserUser user = BrowserUser::user;
    // How long a window asked to close may take before its process is killed.
    Duration closeBound = std::chrono::seconds(5);
    // Raises the window of a running browser process.
    std::function<BringForwardOutcome(pid_t)> bringForward = bringWindowForward;
};

enum class WindowOpening {
    started,                // a new browser process
    broughtForward,         // the window was open already
    handedToDefaultBrowser, // no Chromium: not followed from here on
};

class BrowserWindows {
public:
    // `main` and `launcher` must outlive this.
    BrowserWindows(SerialQueue& main, ApplicationLauncher& launcher, Logger logger, BrowserWindowsOptions options);
    // Closes every open window's pipe, which ends its browser, without waiting for it; their observers do not run.
    ~BrowserWindows();
    BrowserWindows(const BrowserWindows&) = delete;
    BrowserWindows& operator=(const BrowserWindows&) = delete;

    // Opens the window, or brings it forward when a window of that identifier is open (its page and observer
    // stay as they were). A window asked to close whose browser has not yet ended opens anew once it has; its
    // own observer then never runs. `onClosed` runs once, when the window's process has ended. A browser still running on
    // the window's profile from an earlier run of the application is ended first: its window points at a view
    // host that is gone, and it would take the new page over. Fails, with nothing started, on a request that
    // `checkWindowRequest` refuses or when the profile folder or launch page cannot be made.
    [[nodiscard]] std::expected<WindowOpening, BrowserWindowError> open(const BrowserWindowRequest& request,
                                                                        Work onClosed);
    // Ends the window's process: its pipe is closed, and the process killed once `closeBound` has passed. Its
    // observer runs when the process has ended. An unknown identifier does nothing.
    void close(std::string_view identifier);
    // Asks the window manager to raise the window; does nothing for an unknown identifier, a window still
    // starting, or where there is no display.
    void bringForward(std::string_view identifier);

    // The windows open or starting, in the order they were opened.
    [[nodiscard]] std::vector<std::string> openWindows() const;
    // The browser process of the window, once it has started.
    [[nodiscard]] std::optional<pid_t> processOf(std::string_view identifier) const;
    // Whether `pid` is the browser process of one of the windows.
    [[nodiscard]] bool isWindowProcess(pid_t pid) const;
    // Calls `changed` after each window is added or gone, until the registration is dropped.
    [[nodiscard]] HostObservation observeWindows(std::function<void()> changed);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
