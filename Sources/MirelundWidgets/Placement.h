#pragma once

// A widget a person placed on the desktop: which one, its size, and where its window was last seen. The list is
// the widget host's state, kept in one small file and read back at login. Reading trusts nothing: a file that
// is missing, too large or not JSON reads as no placements, entries that are not placements are skipped, and no
// more than `maxPlacements` are kept.

#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Uuid.h"
#include "WidgetFeature/WidgetComponents.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

namespace mirelund::widget {

struct Placement {
    Uuid id;
    WidgetFamily family = WidgetFamily::systemSmall;
    // The window's top-left corner on the screen, once known.
    std::optional<int> x;
    std::optional<int> y;

    bool operator==(const Placement&) const = default;
};

inline constexpr std::size_t maxPlacements = 16;

[[nodiscard]] std::vector<Placement> readPlacements(const std::filesystem::path& file);
// Atomically, making the folder (0700) when it is missing.
[[nodiscard]] std::expected<void, FileError> writePlacements(const std::filesystem::path& file,
                                                             const std::vector<Placement>& placements);

// The widget's size in points, as the desktop shows it.
struct WidgetSize {
    int width;
    int height;
};
[[nodiscard]] WidgetSize sizeOf(WidgetFamily family);

} // namespace mirelund::widget
