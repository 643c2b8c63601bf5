#pragma once

// A picture the view layer draws (a site's icon from the application's resources, an app's icon). Images are
// compared as objects: two handles are equal only when they share one image, whatever its bytes.

#include <memory>
#include <string>

namespace mirelund::app {

struct IconImage {
    std::shared_ptr<const std::string> bytes;

    bool operator==(const IconImage& other) const { return bytes == other.bytes; }
};

} // namespace mirelund::app
