#pragma once

// The picture file of a desktop entry's Icon, as PNG: an absolute path to a PNG is taken as it is; a name is
// looked up in the hicolor theme (the one every theme falls back on) of each data folder in turn, largest
// usual size first from 256 down, then in the folder's "pixmaps". Scalable pictures are not PNG and are
// passed over. Nothing when no PNG is found, or the name could climb out of the folders.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mirelund::platform {

[[nodiscard]] std::optional<std::filesystem::path> iconPNG(std::string_view icon,
                                                           const std::vector<std::filesystem::path>& dataFolders);

} // namespace mirelund::platform
