#pragma once

// The decisions of blocked-app enforcement, as one pure state machine: which blocked app is covered (the front
// one, on every screen), which are hidden (every other one), when a cover comes down, and which app the user is
// taken back to. `reduce` applies one event to the state and returns the effects to carry out, in order; it
// owns nothing, calls nothing and never waits. Its only driver applies events one after another.
//
// This application's own process (`ownPID`) is never covered or hidden, and while it is in front a cover
// neither goes up nor comes down. A dismissal whose hide failed comes back as `hideFailed`: the app is covered
// again when it is still in front, and otherwise the cover is closed (`uncover`), so that no cover is left over
// an app that is not blocked while the state says none is up.

#include "AppFeature/BlockedApps/RunningApp.h"
#include "MirelundCore/AppRule.h"

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace mirelund::app::BlockedApps {

using Pid = std::int32_t;

struct Screen {
    // The app under the cover; none when no cover is up.
    std::optional<Pid> over;

    [[nodiscard]] static Screen up(Pid pid) { return {pid}; }
    [[nodiscard]] static Screen down() { return {}; }
    [[nodiscard]] bool isUp() const { return over.has_value(); }
    bool operator==(const Screen&) const = default;
};

struct State {
    Pid ownPID = 0;
    std::vector<AppRule> rules;
    // True while the session's current phase blocks.
    bool isBlocking = false;
    std::map<Pid, RunningApp> apps;
    std::optional<Pid> front;
    // The last app in front that was neither this application nor blocked: where a dismissal returns to.
    std::optional<Pid> previous;
    Screen screen;

    [[nodiscard]] static State initial(Pid ownPID) { return State{.ownPID = ownPID}; }
    bool operator==(const State&) const = default;
};

namespace Events {
struct BlockChanged {
    std::vector<AppRule> rules;
    bool isBlocking = false;
    bool operator==(const BlockChanged&) const = default;
};
struct Listed {
    std::vector<RunningApp> apps;
    std::optional<Pid> front;
    bool operator==(const Listed&) const = default;
};
struct CameToFront {
    RunningApp app;
    bool operator==(const CameToFront&) const = default;
};
struct Launched {
    RunningApp app;
    bool operator==(const Launched&) const = default;
};
struct Unhidden {
    Pid pid = 0;
    bool operator==(const Unhidden&) const = default;
};
struct Hidden {
    Pid pid = 0;
    bool operator==(const Hidden&) const = default;
};
struct Quit {
    Pid pid = 0;
    bool operator==(const Quit&) const = default;
};
struct HideFailed {
    Pid pid = 0;
    bool operator==(const HideFailed&) const = default;
};
// The user confirmed the cover.
struct Ok {
    bool operator==(const Ok&) const = default;
};
// Sent after every session reading, to re-assert the cover's hold on the keyboard.
struct Tick {
    bool operator==(const Tick&) const = default;
};
} // namespace Events

using Event =
    std::variant<Events::BlockChanged, Events::Listed, Events::CameToFront, Events::Launched, Events::Unhidden,
                 Events::Hidden, Events::Quit, Events::HideFailed, Events::Ok, Events::Tick>;

namespace Effects {
// Show the cover, or renew it, with the words for this app.
struct Cover {
    RunningApp app;
    bool operator==(const Cover&) const = default;
};
// Hide each of these apps, in this (ascending) order.
struct Hide {
    std::vector<Pid> pids;
    bool operator==(const Hide&) const = default;
};
// Hide the covered app, then close the cover and bring `activate` forward; a failed hide comes back as
// `hideFailed`.
struct Dismiss {
    Pid hide = 0;
    std::optional<Pid> activate;
    bool operator==(const Dismiss&) const = default;
};
// Close the cover without hiding anything.
struct Uncover {
    bool operator==(const Uncover&) const = default;
};
// Let the cover take the keyboard back when its policy allows.
struct HoldKeyboard {
    bool operator==(const HoldKeyboard&) const = default;
};
} // namespace Effects

using Effect = std::variant<Effects::Cover, Effects::Hide, Effects::Dismiss, Effects::Uncover, Effects::HoldKeyboard>;

// Applies `event` to `state` and returns the effects to perform, in order; never fails.
[[nodiscard]] std::vector<Effect> reduce(State& state, const Event& event);

} // namespace mirelund::app::BlockedApps
