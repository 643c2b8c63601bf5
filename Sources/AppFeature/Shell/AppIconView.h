#pragma once

// An app's icon in a `size` square: its image resized to fill the square (stretched). Without an icon: a
// continuous rounded square (corners a quarter of the size) in the quaternary style, with the first character of
// the app's name centred at half the size, semibold, or blank for an empty name.

#include "AppFeature/Blocklists/IconImage.h"
#include "Platform/Ui/Node.h"

#include <optional>
#include <string>

namespace mirelund::app {

[[nodiscard]] platform::ui::Node appIconView(const std::optional<IconImage>& icon, const std::string& name,
                                             double size);

} // namespace mirelund::app
