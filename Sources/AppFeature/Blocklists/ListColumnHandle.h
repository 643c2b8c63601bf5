#pragma once

// The handle between the Lists pane's list column and the editor: a divider in the middle of a clear strip 9
// points wide that takes the drag (from its first point, in the window's coordinates) and shows the column-resize
// pointer. While the drag moves it sends `dragged` with the horizontal movement since the drag began; when the
// drag ends it sends `ended`.

#include "Platform/Ui/View.h"

#include <functional>

namespace mirelund::app {

struct ListColumnHandle {
    struct Action {
        enum class Kind { dragged, ended };
        Kind kind = Kind::dragged;
        double translation = 0; // of `dragged`

        [[nodiscard]] static Action dragged(double translation) { return {Kind::dragged, translation}; }
        [[nodiscard]] static Action ended() { return {Kind::ended, 0}; }
        bool operator==(const Action&) const = default;
    };

    std::function<void(Action)> onAction;

    // Closures cannot be compared, so the handle is built again whenever its parent is, and its action is always
    // the parent's latest (which knows the pane's width now).
    bool operator==(const ListColumnHandle&) const { return false; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
