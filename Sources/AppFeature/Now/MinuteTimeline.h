#pragma once

// Content drawn again at every minute of the wall clock, as a periodic timeline draws it: built for the
// current minute, then woken at the start of each next one by a timer on the main queue's task queue. Nothing
// else wakes it, so a pane at rest costs one timer a minute.

#include "MirelundCore/Date.h"

#include <functional>

namespace mirelund::platform {
class TaskQueue;
}

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct MinuteTimeline {
    // The current minute, and the wall clock it is read from.
    std::function<Date()> minute;
    std::function<Date()> now;
    const platform::TaskQueue* queue = nullptr;
    std::function<platform::ui::Node(Date minute)> content;
    // What the content is drawn from: timelines of the same owner are the same view.
    const void* owner = nullptr;

    bool operator==(const MinuteTimeline& other) const { return owner == other.owner; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
