#pragma once

// Keeps the widgets' browser windows framed as desktop widgets: no frame or title bar (the Motif hints window
// managers honour), kept above other windows, and left out of the taskbar and the pager. The browser maps its
// windows a while after it starts (its launch page's, then the page's own) and sets hints of its own as it goes,
// so a window of ours is framed when the window manager first lists it, again each time it is mapped, and again
// whenever its Motif hints change away from ours or the window manager's state for it loses what was asked.
//
// All of it is heard as events on one connection to the display $DISPLAY names, read on `queue`: nothing looks
// by a timer, and between events the connection costs nothing. Without a display it does nothing, once said in
// the log. A window manager that refuses a state is not asked again until the window is mapped again.

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <sys/types.h>

#include <functional>
#include <memory>

namespace mirelund::widget {

class WidgetFraming {
public:
    // Whether a window of our class made by `process` is a widget's; asked on the queue. The maker is the one
    // the X server names (XcbDisplay.h's `windowMaker`), so a window that only says a widget's process made it
    // is left alone.
    using IsWidgetProcess = std::function<bool(pid_t process)>;

    // Opens nothing yet. `queue` must be serial and outlive this.
    WidgetFraming(platform::SerialQueue& queue, platform::Logger log, IsWidgetProcess isWidgetProcess);
    ~WidgetFraming();
    WidgetFraming(const WidgetFraming&) = delete;
    WidgetFraming& operator=(const WidgetFraming&) = delete;

    // On the queue: connects, if it has not, and frames every listed window of a widget that is not yet framed.
    // Called when a widget's window is opened, since its process may be known only from then on.
    void follow();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::widget
