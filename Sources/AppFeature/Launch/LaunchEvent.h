#pragma once

#include <string_view>

namespace mirelund::app {

// How the process was asked to start, as read at one stage of its launch: opened as an application (by the
// person, or by its login item at login), handed something else such as a link, or nothing at all.
struct LaunchEvent {
    enum class Kind { openApplication, none, other };
    enum class AsLoginItem : bool { no, yes };

    Kind kind = Kind::none;
    AsLoginItem asLoginItem = AsLoginItem::no; // only ever `yes` for openApplication

    [[nodiscard]] static constexpr LaunchEvent openApplication(AsLoginItem asLoginItem) {
        return {Kind::openApplication, asLoginItem};
    }
    [[nodiscard]] static constexpr LaunchEvent none() { return {}; }
    [[nodiscard]] static constexpr LaunchEvent other() { return {Kind::other, AsLoginItem::no}; }

    bool operator==(const LaunchEvent&) const = default;
};

// The two stages of a launch at which the event is read: before the application's objects are made, and
// once they are.
enum class LaunchStage { willFinishLaunching, didFinishLaunching };

// "willFinishLaunching", "didFinishLaunching".
[[nodiscard]] std::string_view stageName(LaunchStage stage);

} // namespace mirelund::app
