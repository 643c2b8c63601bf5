#pragma once

// "Add Widget": the control that places a start widget on the desktop, small or medium. It decides nothing:
// the chosen size goes to `onAdd` on the main queue.

#include "Platform/Ui/View.h"
#include "WidgetFeature/WidgetComponents.h"

#include <functional>

namespace mirelund::app {

struct AddWidgetMenu {
    std::function<void(widget::WidgetFamily)> onAdd;

    bool operator==(const AddWidgetMenu&) const { return true; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
