#pragma once

// The boxed row that shows an update waiting to be installed: a download symbol, a title, an optional second
// line and an optional button, in a section box. Its owner decides the texts and when it announces.
//
// Announcing: when the banner is first shown with `announces` true, and whenever `announces` turns true, it
// plays its arrival once (the symbol bounces and a sheen sweeps across the box in 1.1 s) and then sends
// `announced`; with Reduce Motion on it plays nothing but still sends `announced`. It never changes its view
// state: the owner answers `announced` by recording the update as shown, which turns `announces` off. A
// banner created anew announces again if `announces` is still true.
//
// Actions reach `onAction` on the main queue: `updateTapped` once per press of the button (there is no button
// without `button`), `announced` as above. The sheen takes no clicks, so the button works during the sweep.
// Accessibility reads the symbol-less title and detail as one element, and the button as its own.

#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>

namespace mirelund::design {

struct UpdateBanner {
    struct ViewState {
        std::string title;
        std::optional<std::string> detail;
        std::optional<std::string> button;
        bool announces = false;
        std::string help;
        bool operator==(const ViewState&) const = default;
    };

    enum class ViewAction { updateTapped, announced };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const UpdateBanner& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;

    // The sheen's phase at `elapsed` into an arrival: held left of the box for 0.2 s, then swept past its right
    // edge over 0.9 s, where it stays.
    [[nodiscard]] static double sweepPhase(platform::ui::Seconds elapsed);
};

// The highlight of an arrival: a tilted band of the accent colour, brightest where it crosses x = `phase`
// (a fraction of the banner's width) at mid-height, clipped to the section box's shape. It takes no clicks
// and is hidden from accessibility.
struct UpdateBannerSheen {
    double phase = 0;

    bool operator==(const UpdateBannerSheen&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node updateBanner(UpdateBanner::ViewState viewState,
                                              std::function<void(UpdateBanner::ViewAction)> onAction);

} // namespace mirelund::design
