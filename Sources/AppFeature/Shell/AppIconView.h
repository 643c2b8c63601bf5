#pragma once

// An app's icon in a `size` square. Without an icon: a continuous rounded square (corners a quarter of the
// size) in the quaternary style, with the first character of the app's name centred at half the size,
// semibold, or blank for an empty name.

#include "AppFeature/Blocklists/IconImage.h"
#include "Platform/Ui/Node.h"

#include <expected>
#include <optional>
#include <string>

namespace mirelund::app {

// An icon image cannot be drawn yet: the view layer draws images from the bundle's resources by name only, and
// an app's icon is bytes. It is refused with the reason rather than drawn blank.
[[nodiscard]] std::expected<platform::ui::Node, std::string> appIconView(const std::optional<IconImage>& icon,
                                                                         const std::string& name, double size);

} // namespace mirelund::app
