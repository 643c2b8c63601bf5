#pragma once

// The width of the Lists pane's list column, and how a drag of its handle changes it. The column is shown at
// least `minimum` and at most `maximum` wide, leaving `editorMinimum` beside it for the editor; the floor wins
// in a pane too narrow for both. Pure values; nothing fails.

#include <optional>

namespace mirelund::app {

struct ListColumn {
    static constexpr double minimum = 180;
    static constexpr double maximum = 340;
    static constexpr double editorMinimum = 300;

    // The width last set; it is shown within the limits of the pane.
    double width = 230;
    // The width shown when the drag under way began; none between drags.
    std::optional<double> widthAtDragStart;

    // The width `width` is shown at in a pane `paneWidth` wide.
    [[nodiscard]] static double shown(double width, double paneWidth);
    [[nodiscard]] double shownWidth(double paneWidth) const { return shown(width, paneWidth); }
    // `translation` is the drag's whole movement since it began, so each step counts from the start width.
    void drag(double translation, double paneWidth);
    // Leaves the width as the drag left it, without clamping it again.
    void endDrag() { widthAtDragStart.reset(); }

    bool operator==(const ListColumn&) const = default;
};

} // namespace mirelund::app
