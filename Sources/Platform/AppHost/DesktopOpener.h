#pragma once

// Opens addresses and folders with the desktop's chosen handler (`xdg-open`), and starts applications from
// their desktop entries. Each is a detached process given an argument vector, never a shell line, and what it
// is given can never be read as an option: an address must begin with its scheme, a path is made absolute.
// Returns once the process was asked for; what it then does is the handler's business.

#include "Platform/Workspace/ApplicationLauncher.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

struct OpenError {
    std::string subject;
    std::string reason;

    [[nodiscard]] std::string describe() const { return subject + ": " + reason; }
    bool operator==(const OpenError&) const = default;
};

class DesktopOpener {
public:
    // `launcher` must outlive this; `opener` is the handler program.
    explicit DesktopOpener(ApplicationLauncher& launcher, std::filesystem::path opener = "/usr/bin/xdg-open");

    // An address with a scheme ("https://…", "file:///…"); anything else is refused.
    [[nodiscard]] std::expected<void, OpenError> openURL(std::string_view url, LaunchCompletion completion);
    // A folder, or a file with its handler.
    [[nodiscard]] std::expected<void, OpenError> openPath(const std::filesystem::path& path,
                                                          LaunchCompletion completion);
    // Runs the program a desktop entry's Exec line names, with its arguments and without its field codes.
    [[nodiscard]] std::expected<void, OpenError> launchEntry(std::string_view exec, LaunchCompletion completion);

private:
    ApplicationLauncher& launcher_;
    std::filesystem::path opener_;
};

// The words of an Exec line, unquoted as the desktop-entry rules say, field codes (%f, %u, …) dropped and
// "%%" read as "%". Nothing when quoting is unbalanced or no program is named.
[[nodiscard]] std::optional<std::vector<std::string>> execArguments(std::string_view exec);

} // namespace mirelund::platform
