#pragma once

// The popover's window as a panel of the desktop's: opened beside the tray item's click (or in the corner of the
// pointer's screen when the tray gives no point), and, from the moment the window manager lists its window, kept
// there without the manager's frame, above other windows, out of taskbars and pagers, with the keyboard, and
// sized to its content as its page reports it, never past its screen. All of it goes through the application's
// one connection to the display (X11WindowServer); without a display the popover is an ordinary window at its
// opening size.
//
// Main queue only; `windows` and `server` must outlive it.

#include "MirelundApp/AppScenes.h"
#include "Platform/AppHost/BrowserWindows.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <memory>
#include <optional>

namespace mirelund::platform {
class X11WindowServer;
} // namespace mirelund::platform

namespace mirelund::app {

class PopoverPanel {
public:
    // `server` is nothing without a display.
    PopoverPanel(std::shared_ptr<platform::BrowserWindows> windows, std::shared_ptr<platform::X11WindowServer> server,
                 platform::Logger log);
    ~PopoverPanel();
    PopoverPanel(const PopoverPanel&) = delete;
    PopoverPanel& operator=(const PopoverPanel&) = delete;

    // The popover opens for a click on the tray item at `click` (the host's point, if it gave one): where its
    // window opens, sized to the content its page last reported; nothing when there is nowhere to tell.
    [[nodiscard]] std::optional<PopoverPlace> opening(std::optional<platform::WindowPoint> click);
    // The page reports the size of its content: the window takes it.
    void contentChanged(platform::WindowSize content);

private:
    // The popover's window, once the manager lists it: framed, placed and given the keyboard, once per window.
    void settle();
    // Whether the window framed last is still the popover's, as the display lists it.
    [[nodiscard]] bool stillListed() const;
    [[nodiscard]] std::optional<PopoverPlace> place() const;

    std::shared_ptr<platform::BrowserWindows> windows_;
    std::shared_ptr<platform::X11WindowServer> server_;
    platform::Logger log_;
    platform::HostObservation clientList_;
    PopoverAnchor anchor_;
    std::optional<platform::WindowSize> content_;
    std::optional<platform::WindowNumber> window_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
