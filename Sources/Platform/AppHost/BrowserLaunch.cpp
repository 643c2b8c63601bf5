/*
 * Turns a window request into what Chromium needs to show it: a checked request, the text of a
 * local launch page and a command line. The address goes through `checkURL` both when the request
 * is checked and when the page text is made, because that text puts it into a script unescaped.
 * The command line names the launch page's file URL instead of the address, so the page has to be
 * written before the browser starts. The profiles folder and the executable are worked out
 * separately, from environment values the caller passes in.
 */
#include "Platform/AppHost/BrowserLaunch.h"

#include "Platform/Paths/SystemPaths.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace mirelund::platform {
namespace {

// X11 coordinates are 16-bit; nothing larger is a window anyone asked for.
constexpr int kLargestExtent = 32767;

// With no dot and no slash let through, an identifier joined to the profiles folder names a direct
// child of it: ".." and "a/b" are both refused. The cast is needed because `isalnum` is undefined
// for a negative char.
[[nodiscard]] bool isIdentifierCharacter(char character) {
    return std::isalnum(static_cast<unsigned char>(character)) || character == '-' || character == '_';
}

// A URL's own characters, less the quotes, backslash and angle brackets that could leave the launch page's
// script string, and less the space and controls no URL of ours has.
[[nodiscard]] bool isSafeURLCharacter(char character) {
    // The percent sign is let through, so an address that is already encoded passes unchanged; a
    // raw space has to arrive as %20.
    static constexpr std::string_view kOthers = "-._~:/?#[]@!$&()*+,;=%";
    return std::isalnum(static_cast<unsigned char>(character)) || kOthers.find(character) != std::string_view::npos;
}

[[nodiscard]] std::expected<void, BrowserWindowError> checkURL(std::string_view url) {
    const bool web = url.starts_with("http://") || url.starts_with("https://");
    if (!web || url.size() > 2048 || !std::ranges::all_of(url, isSafeURLCharacter))
        return std::unexpected(BrowserWindowError{"page address", "not an http address of plain characters"});
    return {};
}

} // namespace

std::expected<void, BrowserWindowError> checkWindowRequest(const BrowserWindowRequest& request) {
    const auto& identifier = request.identifier;
    if (identifier.empty() || identifier.size() > 64 || !std::ranges::all_of(identifier, isIdentifierCharacter))
        return std::unexpected(BrowserWindowError{identifier, "not a window identifier"});
    if (auto url = checkURL(request.url); !url) return url;
    // Size and position are checked only when given. Each side of a size runs from 1 to 32767,
    // while a position may be negative, as on a screen to the left of the main one.
    if (request.size && (request.size->width < 1 || request.size->height < 1 || request.size->width > kLargestExtent ||
                         request.size->height > kLargestExtent))
        return std::unexpected(BrowserWindowError{identifier, "size out of range"});
    if (request.position &&
        (std::abs(request.position->x) > kLargestExtent || std::abs(request.position->y) > kLargestExtent))
        return std::unexpected(BrowserWindowError{identifier, "position out of range"});
    return {};
}

std::expected<std::string, BrowserWindowError> launchPageText(std::string_view url) {
    if (auto checked = checkURL(url); !checked) return std::unexpected(checked.error());
    // The address lands between the script's double quotes as it is. Only `checkURL` keeps it from
    // ending the string or the script element, so letting more characters through there means
    // escaping them here.
    return fmt::format("<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
                       "<title>{}</title><script>location.replace(\"{}\")</script>\n",
                       kWindowClass, url);
}

std::string fileURL(const std::filesystem::path& path) {
    std::string url = "file://";
    for (const char character : path.string()) {
        const auto byte = static_cast<unsigned char>(character);
        if (std::isalnum(byte) || std::string_view("-._~/").find(character) != std::string_view::npos) url += character;
        else url += fmt::format("%{:02X}", byte);
    }
    return url;
}

std::vector<std::string> appWindowArguments(const BrowserWindowRequest& request, const std::filesystem::path& profile,
                                            const std::filesystem::path& launchPage, BrowserUser user) {
    // `browserOnProfile` in BrowserWindows.cpp looks for the profile argument as one exact word in
    // a running browser's command line, so its spelling has to stay the same in both places.
    std::vector<std::string> arguments{
        "--app=" + fileURL(launchPage),
        fmt::format("--class={}", kWindowClass),
        "--user-data-dir=" + profile.string(),
        "--remote-debugging-pipe",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-sync",
        "--password-store=basic",
        "--hide-crash-restore-bubble",
        "--noerrdialogs",
        "--disable-component-update",
    };
    if (request.size)
        arguments.push_back(fmt::format("--window-size={},{}", request.size->width, request.size->height));
    if (request.position)
        arguments.push_back(fmt::format("--window-position={},{}", request.position->x, request.position->y));
    if (request.kiosk) arguments.emplace_back("--kiosk");
    // Without the sandbox Chromium shows a warning bar in the window unless it is told that this is a test run.
    if (user == BrowserUser::root) arguments.insert(arguments.end(), {"--no-sandbox", "--test-type"});
    return arguments;
}

std::optional<std::filesystem::path> browserProfilesFolder(const char* xdgStateHome, const char* home) {
    auto stateHome = xdgBaseFolder(xdgStateHome, home, ".local/state");
    if (!stateHome) return std::nullopt;
    return *stateHome / "mirelund" / "browser";
}

std::optional<std::filesystem::path> findChromium(const char* pathVariable) {
    std::string_view folders = pathVariable ? pathVariable : "";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::filesystem::path folder(folders.substr(0, colon));
        // The last folder has no colon after it and needs its own case: npos + 1 wraps to 0, which
        // would give the same text again and loop forever.
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        auto candidate = folder / "chromium";
        std::error_code error;
        // Empty and relative entries are passed over. A directory named "chromium" can also pass
        // the X_OK test, since that bit means search permission there, hence the second check.
        if (folder.is_absolute() && ::access(candidate.c_str(), X_OK) == 0 &&
            !std::filesystem::is_directory(candidate, error))
            return candidate;
    }
    if (::access("/usr/bin/chromium", X_OK) == 0) return "/usr/bin/chromium";
    return std::nullopt;
}

} // namespace mirelund::platform
