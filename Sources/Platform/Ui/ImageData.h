#pragma once

// A picture given as bytes (an app's icon, a site's icon) rather than a bundle resource by name. The bytes are
// shared, never copied, and compared by address: two values are equal only when they share one buffer, so the
// host compares trees without reading pictures. Which formats can be drawn is the renderer's to say; a picture
// it cannot draw leaves its frame empty.

#include <memory>
#include <string>

namespace mirelund::platform::ui {

struct ImageData {
    std::shared_ptr<const std::string> bytes;

    bool operator==(const ImageData& other) const { return bytes == other.bytes; }
    [[nodiscard]] bool empty() const { return !bytes || bytes->empty(); }
};

// How a resized picture is resampled: the platform's choice, or its smoothest.
enum class ImageInterpolation { automatic, high };

} // namespace mirelund::platform::ui
