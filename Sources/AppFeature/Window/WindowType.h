#pragma once

// The app window's look for a page, pane or sheet: the window text font, the large control size, and
// `usesWindowLayout`, so that the shared views inside lay themselves out for the window.

namespace mirelund::platform::ui {
struct Node;
}

namespace mirelund::app {

[[nodiscard]] platform::ui::Node windowType(platform::ui::Node content);

} // namespace mirelund::app
