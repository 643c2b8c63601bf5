/*
 * Finds a clipboard tool on the search path and wraps it in a client that runs it once for each
 * write. The search happens when the live value is made, and its result fixes both `canCopy` and
 * the program used, so a tool installed later is not noticed by that value.
 */
#include "AppFeature/Shell/PasteboardClient.h"

#include "Platform/Process/Subprocess.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mirelund::app {
namespace {

struct ClipboardTool {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// Returns the first match in path order. An unset PATH falls back to the two standard folders,
// while one that is set but empty finds nothing. Empty entries, as in "/opt/bin::/bin", are
// skipped instead of standing for the current folder.
[[nodiscard]] std::optional<std::filesystem::path> onPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const auto folder = folders.substr(0, colon);
        const auto candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        // The last folder has no colon after it. Without this case npos + 1 would wrap to 0 and
        // the same folder would be searched forever.
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    }
    return std::nullopt;
}

[[nodiscard]] std::optional<ClipboardTool> clipboardTool() {
    // A Wayland session without wl-copy falls through to the two X11 tools.
    if (std::getenv("WAYLAND_DISPLAY")) {
        if (auto program = onPath("wl-copy")) return ClipboardTool{*program, {"--type", "text/plain"}};
    }
    if (auto program = onPath("xclip")) return ClipboardTool{*program, {"-selection", "clipboard", "-in"}};
    if (auto program = onPath("xsel")) return ClipboardTool{*program, {"--clipboard", "--input"}};
    return std::nullopt;
}

} // namespace

PasteboardClient PasteboardClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue](std::string) { reportIssue(unimplementedIssue("PasteboardClient.setString")); }, true};
}

PasteboardClient PasteboardClient::liveValue(const platform::DependencyValues&) {
    const auto tool = clipboardTool();
    if (!tool) return {[](std::string) {}, false};
    return {[tool = *tool](std::string text) {
                auto process = platform::Subprocess::spawn(tool.program, tool.arguments, std::move(text));
                // The tools hand the selection to a child of their own and return once they have read the text.
                if (process)
                    (void)process->pumpUntil(platform::PumpGoal::exited,
                                             std::chrono::steady_clock::now() + std::chrono::seconds(2));
            },
            true};
}

} // namespace mirelund::app
