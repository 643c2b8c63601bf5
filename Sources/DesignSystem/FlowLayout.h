#pragma once

// A wrapping row of chips: items go left to right, `spacing` apart, and a row closes before the item that
// would make it wider than the width offered (strictly); rows go top to bottom, `spacing` apart, each
// left-aligned with its items top-aligned. An item wider than the offered width alone is measured again at that
// width (a text then wraps) and sits on a row of its own. With no width offered every item is on one row.
// The size's width is the offered width when there is one (even over narrower rows), else the widest row's;
// its height is the rows' heights and the spacings between them. Rows are worked out afresh in each pass.
//
// Where a subview can be measured at a width, pass a `Measure`; through `CustomLayout` only the ideal sizes are
// known, so an item too wide is taken at the offered width and its ideal height.

#include "Platform/Ui/Layout.h"

#include <cstddef>
#include <functional>

namespace mirelund::design {

class FlowLayout final : public platform::ui::CustomLayout {
public:
    // The size of subview `index` for a proposal.
    using Measure = std::function<platform::ui::Size(std::size_t index, platform::ui::ProposedSize proposal)>;

    explicit FlowLayout(double spacing) : spacing_(spacing) {}

    [[nodiscard]] platform::ui::Size sizeThatFits(platform::ui::ProposedSize proposal, std::size_t count,
                                                  const Measure& measure) const;
    [[nodiscard]] std::vector<platform::ui::Point> placeSubviews(platform::ui::Rect bounds, std::size_t count,
                                                                 const Measure& measure) const;

    [[nodiscard]] platform::ui::Size sizeThatFits(platform::ui::ProposedSize proposal,
                                                  std::span<const platform::ui::Size> subviews) const override;
    [[nodiscard]] std::vector<platform::ui::Point>
    placeSubviews(platform::ui::Rect bounds, platform::ui::ProposedSize proposal,
                  std::span<const platform::ui::Size> subviews) const override;

private:
    struct Row {
        std::vector<std::size_t> indices;
        std::vector<platform::ui::Size> sizes;
        double width = 0;
        double height = 0;
    };
    [[nodiscard]] std::vector<Row> rows(std::size_t count, const Measure& measure, double maxWidth) const;

    double spacing_;
};

} // namespace mirelund::design
