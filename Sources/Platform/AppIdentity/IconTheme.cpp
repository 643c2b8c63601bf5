/*
 * Turns an entry's icon name into existing PNG paths and reads the user's theme from GTK's
 * settings. userIconTheme reads the file and iconThemeSetting picks the theme from its text; that
 * name can be passed to iconCandidates, which builds the possible paths in order of preference and
 * then drops those that do not exist. Both the icon and the theme become parts of paths, so
 * isFolderName must accept each first.
 */
#include "Platform/AppIdentity/IconTheme.h"

#include "Platform/AppIdentity/DesktopEntries.h"

#include <algorithm>
#include <array>

namespace mirelund::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSettingsSize = 64 * 1024;

// A name that stands for one folder and climbs out of none.
bool isFolderName(std::string_view name) {
    // The view's length of 2 makes the NUL part of the search; a NUL in a name would cut the path
    // short when it reaches the system.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<fs::path> iconCandidates(std::string_view icon, const std::vector<fs::path>& dataFolders,
                                     std::string_view theme) {
    if (icon.empty()) return {};
    if (icon.front() == '/') {
        const fs::path file(icon);
        // An absolute path is returned without a look at the disk, unlike the names below.
        if (file.extension() == ".png") return {file};
        return {};
    }
    if (!isFolderName(icon)) return {};
    auto name = std::string(icon);
    // Only a closing ".png" is taken off, so "org.example.App" keeps its last element and becomes
    // "org.example.App.png".
    if (name.ends_with(".png")) name.resize(name.size() - 4);
    const auto file = name + ".png";
    static constexpr std::array kSizes = {"64", "96", "128", "256", "48", "512", "32", "24", "16"};
    std::vector<std::string> themes;
    // Leaving out "hicolor" here keeps its folders from being listed twice. An empty or unusable
    // theme leaves hicolor alone.
    if (isFolderName(theme) && theme != "hicolor") themes.emplace_back(theme);
    themes.emplace_back("hicolor");
    std::vector<fs::path> candidates;
    // The folder outranks the theme: hicolor and "pixmaps" in the first folder come before the
    // user's theme in the second.
    for (const auto& folder : dataFolders) {
        for (const auto& shown : themes) {
            const auto icons = folder / "icons" / shown;
            for (const auto* size : kSizes) {
                candidates.push_back(icons / (std::string(size) + "x" + size) / "apps" / file);
                // Some themes file their sizes under the context instead ("apps/64").
                if (shown != "hicolor") candidates.push_back(icons / "apps" / size / file);
            }
        }
        candidates.push_back(folder / "pixmaps" / file);
    }
    std::error_code error;
    // Erasing keeps the order of the rest. With the error argument, a path that cannot be examined
    // counts as missing instead of throwing.
    std::erase_if(candidates, [&](const fs::path& candidate) { return !fs::exists(candidate, error); });
    return candidates;
}

std::optional<std::string> iconThemeSetting(std::string_view settings) {
    bool inSettings = false;
    std::optional<std::string> theme;
    while (!settings.empty()) {
        const auto end = settings.find('\n');
        const auto line = trimmed(settings.substr(0, end));
        settings = end == std::string_view::npos ? std::string_view() : settings.substr(end + 1);
        if (line.starts_with('[')) {
            inSettings = line == "[Settings]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inSettings || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "gtk-icon-theme-name")
            continue;
        auto value = trimmed(line.substr(equals + 1));
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // The last setting in the group decides, so an unusable later name also clears a good
        // earlier one.
        theme = isFolderName(value) ? std::optional<std::string>(value) : std::nullopt;
    }
    return theme;
}

std::optional<std::string> userIconTheme(const fs::path& configHome) {
    const auto settings = readBoundedFile(configHome / "gtk-3.0/settings.ini", kMaxSettingsSize);
    if (!settings) return std::nullopt;
    return iconThemeSetting(*settings);
}

} // namespace mirelund::platform
