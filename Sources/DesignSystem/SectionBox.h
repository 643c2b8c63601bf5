#pragma once

// The framed box that groups a section's content: the content inset 10 points, spanning all the width it is
// offered with the content at the leading edge, on a quaternary fill at opacity 0.4 with a border one device
// pixel wide (the environment's `pixelLength`) inside a continuous rounded rectangle of `Radius::section`.
// The border follows the display: moving to another scale redraws it at that scale's pixel.
//
//     Node card = sectionBox(vstack(HorizontalAlignment::leading, 6, {...}));

#include "Platform/Ui/View.h"

#include <memory>

namespace mirelund::design {

// Reads `pixelLength` where it is shown; the content is held by address, so each new wrapping is a new value.
struct SectionBox {
    std::shared_ptr<const platform::ui::Node> content;

    bool operator==(const SectionBox& other) const { return content == other.content; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node sectionBox(platform::ui::Node content);

} // namespace mirelund::design
