#pragma once

// The covers' hold on the keyboard: whether a cover that lost the keyboard takes it back. It yields to the
// user's own use of this application's other windows, to a login session switched away, and to windows that
// came up above the cover since it was shown; a lost keyboard is taken back at most five times in any 5 s,
// after which the retake is left to the next hold request (which never counts). Pure.

#include <cstdint>
#include <set>
#include <vector>

namespace mirelund::app {

struct KeyHold {
    enum class Reason { away, ownWindow, windowAbove, tooOften };
    struct Decision {
        enum class Kind { leave, held, retake };
        Kind kind = Kind::held;
        Reason reason = Reason::away; // of `leave`

        [[nodiscard]] static Decision leave(Reason why) { return {Kind::leave, why}; }
        [[nodiscard]] static Decision held() { return {Kind::held, Reason::away}; }
        [[nodiscard]] static Decision retake() { return {Kind::retake, Reason::away}; }
        bool operator==(const Decision&) const = default;
    };
    struct Situation {
        bool ownKey = false; // a cover has the keyboard
        bool away = false;   // the login session is not on the console
        bool appKey = false; // another window of this application has it
        std::set<std::uint32_t> above;
        double now = 0;         // seconds of uptime
        bool fromEvent = false; // a lost keyboard, not a hold request
    };

    static constexpr double kRetakeWindow = 5;
    static constexpr std::size_t kMostRetakes = 5;

    // The windows above the cover's key panel when it was shown.
    std::set<std::uint32_t> baseline;
    // When lost keyboards were taken back, oldest first.
    std::vector<double> eventRetakes;

    // Decides by the first rule that applies, recording an event-driven retake.
    [[nodiscard]] Decision decide(const Situation& situation);

    bool operator==(const KeyHold&) const = default;
};

} // namespace mirelund::app
