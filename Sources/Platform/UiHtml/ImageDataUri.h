#pragma once

// A picture's bytes as a data URI the page can show, without the page fetching anything. Only a PNG is taken
// (by its signature and header chunk), and only within `kMaxImageDataBytes`, since every markup the host sends
// carries it again; anything else gives none, and the renderer leaves the image's frame empty.

#include "Platform/Ui/ImageData.h"

#include <cstddef>
#include <optional>
#include <string>

namespace mirelund::platform::ui::html {

inline constexpr std::size_t kMaxImageDataBytes = 256 * 1024;

[[nodiscard]] std::optional<std::string> imageDataUri(const ImageData& data);

} // namespace mirelund::platform::ui::html
