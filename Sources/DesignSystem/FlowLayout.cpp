/*
 * Breaks items into rows greedily and derives both the total size and the positions from those
 * rows. Sizing and placing each call `rows`, so they agree only when given the same width and a
 * `measure` that answers alike both times. The overloads taking ideal sizes wrap them in a
 * `Measure` and forward to the others.
 */
#include "DesignSystem/FlowLayout.h"

#include <algorithm>

namespace mirelund::design {

using namespace platform::ui;

namespace {

// Ideal sizes only: an item measured at a width takes that width and keeps its height.
FlowLayout::Measure fromIdeal(std::span<const Size> subviews) {
    // Captures the span, not the sizes, so the function must not outlive the caller's array.
    return [subviews](std::size_t index, ProposedSize proposal) {
        Size size = subviews[index];
        if (proposal.width) size.width = *proposal.width;
        return size;
    };
}

} // namespace

std::vector<FlowLayout::Row> FlowLayout::rows(std::size_t count, const Measure& measure, double maxWidth) const {
    std::vector<Row> result;
    Row current;
    for (std::size_t i = 0; i < count; ++i) {
        Size size = measure(i, ProposedSize{});
        if (size.width > maxWidth) size = measure(i, ProposedSize{maxWidth, std::nullopt});
        // Spacing counts only between items. With width 100 and spacing 6, items of 50 and 40 make
        // 96; a third of 30 would make 132 and opens a new row.
        const double widened = current.indices.empty() ? size.width : current.width + spacing_ + size.width;
        if (widened > maxWidth && !current.indices.empty()) {
            result.push_back(std::move(current));
            // The move empties the vectors but merely copies `width` and `height`, which would
            // otherwise carry into the next row.
            current = Row{};
        }
        current.width = current.indices.empty() ? size.width : current.width + spacing_ + size.width;
        current.height = std::max(current.height, size.height);
        current.indices.push_back(i);
        current.sizes.push_back(size);
    }
    if (!current.indices.empty()) result.push_back(std::move(current));
    return result;
}

Size FlowLayout::sizeThatFits(ProposedSize proposal, std::size_t count, const Measure& measure) const {
    const auto found = rows(count, measure, proposal.width.value_or(kInfinity));
    double height = 0, widest = 0;
    for (const Row& row : found) {
        height += row.height;
        widest = std::max(widest, row.width);
    }
    // The guard matters: with no rows the unsigned `size() - 1` would wrap to a huge number.
    if (!found.empty()) height += spacing_ * double(found.size() - 1);
    return Size{proposal.width.value_or(widest), height};
}

std::vector<Point> FlowLayout::placeSubviews(Rect bounds, std::size_t count, const Measure& measure) const {
    std::vector<Point> places(count);
    double y = bounds.origin.y;
    for (const Row& row : rows(count, measure, bounds.size.width)) {
        double x = bounds.origin.x;
        for (std::size_t k = 0; k < row.indices.size(); ++k) {
            places[row.indices[k]] = Point{x, y};
            x += row.sizes[k].width + spacing_;
        }
        y += row.height + spacing_;
    }
    return places;
}

Size FlowLayout::sizeThatFits(ProposedSize proposal, std::span<const Size> subviews) const {
    return sizeThatFits(proposal, subviews.size(), fromIdeal(subviews));
}

// The proposal is ignored; the width of `bounds` decides the rows.
std::vector<Point> FlowLayout::placeSubviews(Rect bounds, ProposedSize, std::span<const Size> subviews) const {
    return placeSubviews(bounds, subviews.size(), fromIdeal(subviews));
}

} // namespace mirelund::design
