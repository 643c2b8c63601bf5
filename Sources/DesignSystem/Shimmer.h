#pragma once

// A translucent band that sweeps across a label while work is under way, once every 2.1 s: the content is
// masked by a slanted gradient whose middle line drops to 32 % opacity, fading back to full at the band's
// edges, and nothing is dimmed while the band lies past the right edge. Inactive, or with Reduce Motion on,
// the content is shown unchanged. Each frame is a function of the frame's date alone.
//
//     shimmer(text("Checking coverage…"), model.isChecking)

#include "Platform/Ui/View.h"

#include <memory>

namespace mirelund::design {

struct Shimmer {
    std::shared_ptr<const platform::ui::Node> content;
    bool isActive = false;

    bool operator==(const Shimmer& other) const { return content == other.content && isActive == other.isActive; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;

    // The band's mask for a frame's date (seconds since 2001-01-01 00:00:00 UTC).
    [[nodiscard]] static platform::ui::LinearGradient mask(double date);
};

[[nodiscard]] platform::ui::Node shimmer(platform::ui::Node content, bool isActive);

} // namespace mirelund::design
