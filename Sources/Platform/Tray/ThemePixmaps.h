#pragma once

// The pixels of an icon that a folder of icon themes holds as PNG renderings, for tray hosts that draw only the
// pixmaps an item sends and never look a name up.

#include "Platform/Tray/StatusItemContent.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::platform {

// Every rendering of `name` at `theme`/hicolor/<n>x<n>/status/<name>.png, smallest first, each within the item's
// limits (a square of 1 … `kStatusItemMaxPixmapSide` pixels, at most `kStatusItemMaxPixmaps` of them). A
// rendering that cannot be read or decoded, or whose picture is not the size its folder names, is left out;
// with none found the list is empty.
[[nodiscard]] std::vector<IconPixmap> themePixmaps(const std::filesystem::path& theme, const std::string& name);

} // namespace mirelund::platform
