#pragma once

// Where a desktop entry's Icon may be found as a PNG, best first. An absolute path is the one candidate when it
// names a ".png"; a name is looked for in the user's icon theme (when one is set) and then in hicolor (the
// theme every theme falls back on), in each data folder in turn, at the usual sizes from the one that fills a
// 28-point tile on a double-density screen (64) upwards and then downwards, then in the folder's "pixmaps".
// Scalable pictures are not PNG and are passed over. No candidate when the name could climb out of the
// folders. The candidates are paths only: whether each is a readable picture is the reader's to check.
//
// The user's theme is the one GTK's settings name ("gtk-icon-theme-name" in the "[Settings]" group of
// "gtk-3.0/settings.ini" under the XDG config folder); the file is read within a bound and without blocking on
// a FIFO, and a name that is not a plain folder name is not a theme.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

[[nodiscard]] std::vector<std::filesystem::path> iconCandidates(std::string_view icon,
                                                                const std::vector<std::filesystem::path>& dataFolders,
                                                                std::string_view theme = {});

// The theme named in GTK's settings below `configHome`, or nothing.
[[nodiscard]] std::optional<std::string> userIconTheme(const std::filesystem::path& configHome);
// The theme named in the text of such a settings file, or nothing.
[[nodiscard]] std::optional<std::string> iconThemeSetting(std::string_view settings);

} // namespace mirelund::platform
