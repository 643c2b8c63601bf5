#pragma once

// A widget a person placed on the desktop: which one, its size, and where its window was last seen. The list is
// the widget host's state, kept in one small file and read back at login. Reading trusts nothing: entries that
// are not placements are skipped, and no more than `maxPlacements` are kept.

#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Uuid.h"
#include "WidgetFeature/WidgetComponents.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// The placements a file holds; none when it is not one (too large, not JSON, not a list of placements).
[[nodiscard]] std::optional<std::vector<Placement>> decodePlacements(std::string_view text);

// The placement file as the host keeps it. Only a missing file means no widgets yet; the file's placements are
// never written over with fewer because the file could not be read:
// - one that cannot be read (a failing disk, a link to a file that is not the person's) reads as no widgets, and
//   every write reads it again first, keeps its placements beside the host's, and is refused while it still
//   cannot be read;
// - a damaged one reads as no widgets and is set aside (never over an earlier copy) by the next write.
// A link at the file's name is followed to the person's own file, and writes land there.
class PlacementFile {
public:
    explicit PlacementFile(std::filesystem::path file) : file_(std::move(file)) {}

    struct Read {
        std::vector<Placement> placements;
        // Why the file gave no placements, when it was there.
        std::optional<std::string> problem;
    };
    [[nodiscard]] Read read();
    // Atomically, making the folder (0700) when it is missing.
    [[nodiscard]] std::expected<void, FileError> write(const std::vector<Placement>& placements);

private:
    std::filesystem::path file_;
    // Why the file could not be read, until it is read.
    std::optional<FileError> unreadable_;
    // The damaged file's bytes (none when it could not be read as a file), while it is still in place.
    std::optional<std::optional<std::string>> damaged_;
    // Placements of a file read only after the host had started; kept with the host's own at every write.
    std::vector<Placement> notShown_;
};

// The widget's size in points, as the desktop shows it.
struct WidgetSize {
    int width;
    int height;
};
[[nodiscard]] WidgetSize sizeOf(WidgetFamily family);

} // namespace mirelund::widget
