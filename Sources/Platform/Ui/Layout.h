#pragma once

// A layout of the application's own: given the sizes its subviews report for a proposal, it says how large
// it is and where each subview goes. Pure functions of their inputs, so the host, the renderer and tests
// compute the same placement.
//
//     class FlowLayout final : public CustomLayout {
//         Size sizeThatFits(ProposedSize proposal, std::span<const Size> subviews) const override;
//         std::vector<Point> placeSubviews(Rect bounds, ProposedSize proposal,
//                                          std::span<const Size> subviews) const override;
//     };

#include "Platform/Ui/Geometry.h"

#include <span>
#include <vector>

namespace mirelund::platform::ui {

class CustomLayout {
public:
    virtual ~CustomLayout() = default;
    // The layout's size for `proposal`, given each subview's ideal size in order.
    [[nodiscard]] virtual Size sizeThatFits(ProposedSize proposal, std::span<const Size> subviews) const = 0;
    // The top-leading corner of each subview, in order, within `bounds`.
    [[nodiscard]] virtual std::vector<Point> placeSubviews(Rect bounds, ProposedSize proposal,
                                                           std::span<const Size> subviews) const = 0;
};

} // namespace mirelund::platform::ui
