#pragma once

// The tile beside a blocked site, `size` square, clipped to continuous corners of a quarter of the size with a
// 0.5-point separator border inside them, hidden from accessibility (the site's name is beside it). An image
// fills the tile, resized with high-quality interpolation, on white; a letter shows white, centred, at 0.6 of
// the size, semibold and rounded, on the tint's gradient.

#include "AppFeature/Blocklists/SiteIcon.h"
#include "Platform/Ui/Node.h"

namespace mirelund::app {

[[nodiscard]] platform::ui::Node siteIconView(const SiteIcon& icon, double size);

} // namespace mirelund::app
