#pragma once

// A desktop of the test's own: an Xvfb server on a display number it picks itself (so parallel tests never
// collide) and openbox managing it, a real window manager that honours the EWMH rules. The fixture is ready once
// the server accepts connections and openbox has announced itself on the root window; both are waited for as
// output of theirs, within a bound. While it lives, $DISPLAY names it, so every X client the test starts lands
// there; the previous value comes back at the end, when both programs are ended.
//
// Where a tool is missing or the desktop does not come up, `skipReason()` says why, for GTEST_SKIP.

#include "Platform/Process/Subprocess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>

#include <unistd.h>

namespace mirelund::testing {

class VirtualDesktop {
public:
    static constexpr std::chrono::seconds kBound{20};

    // `screen` is Xvfb's: width x height x depth.
    explicit VirtualDesktop(std::string screen = "1280x800x24") {
        for (const char* tool :
             {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/xdotool", "/usr/bin/import"}) {
            if (::access(tool, X_OK) != 0) {
                skipReason_ = std::string(tool) + " is not installed (scripts/install-deps installs it)";
                return;
            }
        }
        if (const char* display = std::getenv("DISPLAY")) previousDisplay_ = display;
        // -displayfd: the server picks a free number and writes it once it accepts connections.
        const std::vector<std::string> serverArguments{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"};
        server_ = start("/usr/bin/Xvfb", serverArguments);
        if (!server_) return;
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (number.empty() && !server_->termination() && std::chrono::steady_clock::now() < deadline) {
            if (!server_->pump(deadline)) break;
            number = displayNumber(server_->output());
        }
        if (number.empty()) {
            skipReason_ = "Xvfb did not start: " + server_->output();
            return;
        }
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        // openbox runs its start-up command once it manages the screen; that command prints the window it
        // announces itself by, into openbox's own output.
        manager_ = start("/usr/bin/openbox", {"--startup", "/usr/bin/xprop -root _NET_SUPPORTING_WM_CHECK"});
        if (!manager_) return;
        while (manager_->output().find("window id") == std::string::npos && !manager_->termination() &&
               std::chrono::steady_clock::now() < deadline) {
            if (!manager_->pump(deadline)) break;
        }
        if (manager_->output().find("window id") == std::string::npos)
            skipReason_ = "openbox did not take the display: " + manager_->output();
    }

    ~VirtualDesktop() {
        // Asked to end rather than killed, so the server takes its socket and lock file away with it.
        for (auto* child : {&manager_, &server_}) {
            if (!*child || !(*child)->signal(SIGTERM)) continue;
            (void)(*child)->pumpUntil(platform::PumpGoal::exited, std::chrono::steady_clock::now() + kBound);
            child->reset();
        }
        if (previousDisplay_) ::setenv("DISPLAY", previousDisplay_->c_str(), 1);
        else ::unsetenv("DISPLAY");
    }

    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    [[nodiscard]] const std::string& skipReason() const { return skipReason_; }
    [[nodiscard]] const std::string& display() const { return display_; }

    // Runs an X tool on this desktop; its output when it exits with status 0 within the bound.
    [[nodiscard]] std::optional<std::string> run(const std::filesystem::path& tool,
                                                 const std::vector<std::string>& arguments) const {
        auto child = platform::Subprocess::spawn(tool, arguments);
        if (!child) return std::nullopt;
        const auto done =
            child->pumpUntil(platform::PumpGoal::exitedAndOutputEnded, std::chrono::steady_clock::now() + kBound);
        if (!done || !*done || child->termination() != platform::Termination{}) return std::nullopt;
        return child->output();
    }

    // The first window that `xdotool search --sync <criteria>` finds, in xdotool's decimal; empty when none shows
    // within the bound. A window that vanishes while xdotool looks at it ends that search with an X error, so
    // the search is made again.
    [[nodiscard]] std::string awaitWindow(const std::vector<std::string>& criteria) const {
        std::vector<std::string> arguments{"search", "--sync"};
        arguments.insert(arguments.end(), criteria.begin(), criteria.end());
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto found = run("/usr/bin/xdotool", arguments)) return found->substr(0, found->find('\n'));
        }
        return {};
    }

    // Waits until the root window's `property` reads `text` (as xprop prints it, e.g. "window id # 0x400002"):
    // xprop prints the property at once and again at each change, so the change is heard as it comes. The
    // property's name must be known to the server already (xprop cannot follow a name no one has used).
    [[nodiscard]] bool awaitRootProperty(const std::string& property, const std::string& text) const {
        auto spy = platform::Subprocess::spawn("/usr/bin/xprop", std::vector<std::string>{"-root", "-spy", property});
        if (!spy) return false;
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        const auto lastLine = [&] {
            std::string_view output = spy->output();
            const auto end = output.rfind('\n');
            if (end == std::string_view::npos) return std::string();
            output = output.substr(0, end);
            const auto start = output.rfind('\n');
            return std::string(start == std::string_view::npos ? output : output.substr(start + 1));
        };
        while (lastLine().find(text) == std::string::npos) {
            if (spy->termination() || std::chrono::steady_clock::now() >= deadline || !spy->pump(deadline))
                return false;
        }
        return true;
    }

    // The whole screen as a PNG.
    [[nodiscard]] bool screenshot(const std::filesystem::path& file) const {
        return run("/usr/bin/import", {"-window", "root", file.string()}).has_value();
    }

    // `window` as a PNG once it shows a drawn page: a browser draws its page a while after its window maps, and a
    // page not yet drawn is a few flat colours. False when it shows none within the bound.
    [[nodiscard]] bool screenshotDrawn(const std::string& window, const std::filesystem::path& file) const {
        constexpr int kDrawnColours = 16;
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        do {
            if (!run("/usr/bin/import", {"-window", window, file.string()})) return false;
            const auto colours = run("/usr/bin/convert", {file.string(), "-format", "%k", "info:"});
            if (colours && std::stoi(*colours) >= kDrawnColours) return true;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    [[nodiscard]] std::unique_ptr<platform::Subprocess> start(const std::filesystem::path& program,
                                                              const std::vector<std::string>& arguments) {
        auto child = platform::Subprocess::spawn(program, arguments);
        if (!child) {
            skipReason_ = child.error().describe();
            return nullptr;
        }
        return std::make_unique<platform::Subprocess>(std::move(*child));
    }

    // The line of digits among the server's messages.
    [[nodiscard]] static std::string displayNumber(const std::string& output) {
        std::size_t start = 0;
        while (start < output.size()) {
            const auto end = output.find('\n', start);
            if (end == std::string::npos) break;
            const auto line = output.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
            start = end + 1;
        }
        return {};
    }

    std::string skipReason_;
    std::string display_;
    std::optional<std::string> previousDisplay_;
    std::unique_ptr<platform::Subprocess> server_;
    std::unique_ptr<platform::Subprocess> manager_;
};

} // namespace mirelund::testing
