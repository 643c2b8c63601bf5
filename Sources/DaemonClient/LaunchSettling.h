#pragma once

namespace mirelund::app {

// The two rules of settling into the menu bar after a launch that shows no window.
struct LaunchSettling {
    LaunchSettling() = delete;

    // An application that launched prohibited and is not active must be activated once to settle as a
    // menu-bar application.
    [[nodiscard]] static constexpr bool activates(bool wasProhibited, bool isActive) {
        return wasProhibited && !isActive;
    }

    // After that activation, focus goes back to the application that had it, unless a window of ours is
    // showing or the app window has been asked for meanwhile; an application no longer active has nothing to
    // give back.
    [[nodiscard]] static constexpr bool handsFocusBack(bool isActive, bool hasWindow, bool wasAskedToOpen) {
        return isActive && !hasWindow && !wasAskedToOpen;
    }
};

} // namespace mirelund::app
