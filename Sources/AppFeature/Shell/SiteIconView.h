#pragma once

// The tile beside a blocked site, `size` square, clipped to continuous corners of a quarter of the size with a
// 0.5-point separator border inside them, hidden from accessibility (the site's name is beside it). A letter
// shows white, centred, at 0.6 of the size, semibold and rounded, on the tint's gradient.

#include "AppFeature/Blocklists/SiteIcon.h"
#include "Platform/Ui/Node.h"

#include <expected>
#include <string>

namespace mirelund::app {

// An image icon cannot be drawn yet: the view layer draws images from the bundle's resources by name only, and
// a site's icon is bytes. It is refused with the reason rather than drawn blank.
[[nodiscard]] std::expected<platform::ui::Node, std::string> siteIconView(const SiteIcon& icon, double size);

} // namespace mirelund::app
