#pragma once

// What starting one of the application's windows in Chromium takes: the window's profile folder, the local page
// that leads to the view host's page, and the browser's command line. Pure apart from `findChromium`, which
// looks at the file system.
//
// The view host's address carries its secret, and a process's command line is readable by every user of the
// machine (/proc/<pid>/cmdline), so the address never goes on one. The browser is pointed instead at a local
// launch page, mode 0600 in the window's 0700 profile folder, that replaces itself with the address: only this
// user can read it, and the browser then keeps the address in that same private folder. Starting the browser
// from a local file also names the window's class after that file rather than after the address.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

struct WindowSize {
    int width = 0;
    int height = 0;

    bool operator==(const WindowSize&) const = default;
};

// The window's top-left corner on the screen.
struct WindowPoint {
    int x = 0;
    int y = 0;

    bool operator==(const WindowPoint&) const = default;
};

struct BrowserWindowRequest {
    // Letters, digits, '-' and '_' ("settings", "popover"): it names the window's profile folder.
    std::string identifier;
    // The page: "http://" or "https://" and a URL's own characters only.
    std::string url;
    std::optional<WindowSize> size;
    std::optional<WindowPoint> position;
    // Full screen on the screen that holds `position`, with no way out through the browser's own keys.
    bool kiosk = false;

    bool operator==(const BrowserWindowRequest&) const = default;
};

// Never carries the page's address: errors are logged, and the address holds the view host's secret.
struct BrowserWindowError {
    std::string subject;
    std::string reason;

    [[nodiscard]] std::string describe() const { return subject + ": " + reason; }
    bool operator==(const BrowserWindowError&) const = default;
};

// Chromium refuses to start as root unless its sandbox is turned off. Only the sandboxed demo and tests run
// the application as root; a person's copy never does.
enum class BrowserUser { user, root };

// The window class of every window of ours, as the desktop entry's StartupWMClass names it.
inline constexpr std::string_view kWindowClass = "Mirelund";

[[nodiscard]] std::expected<void, BrowserWindowError> checkWindowRequest(const BrowserWindowRequest& request);

// The launch page: it replaces itself with `url` at once, leaving no entry to go back to, and sends no referrer.
// Refuses an address that `checkWindowRequest` would refuse.
[[nodiscard]] std::expected<std::string, BrowserWindowError> launchPageText(std::string_view url);

// "file://" and the path, each byte outside the unreserved characters and "/" percent-encoded.
[[nodiscard]] std::string fileURL(const std::filesystem::path& path);

// Chromium's arguments for one app window of class "Mirelund" whose profile is `profile`, opened on
// `launchPage`, driven over the DevTools pipe it is started on (so it ends when that pipe closes): no first-run
// page, default-browser question, sync, keyring prompt, crash-restore bubble or component downloads.
[[nodiscard]] std::vector<std::string> appWindowArguments(const BrowserWindowRequest& request,
                                                          const std::filesystem::path& profile,
                                                          const std::filesystem::path& launchPage, BrowserUser user);

// The folder that holds one browser profile per window: $XDG_STATE_HOME/mirelund/browser, or
// $HOME/.local/state/mirelund/browser. Both values as the environment gives them; nothing when neither gives an
// absolute folder.
[[nodiscard]] std::optional<std::filesystem::path> browserProfilesFolder(const char* xdgStateHome, const char* home);

// Chromium as "chromium" in the folders of `pathVariable` (absolute ones only), else /usr/bin/chromium; nothing
// when neither is a file that may be run.
[[nodiscard]] std::optional<std::filesystem::path> findChromium(const char* pathVariable);

} // namespace mirelund::platform
