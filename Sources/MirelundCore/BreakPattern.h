#pragma once

#include "MirelundCore/Coding/JsonCodec.h"

#include <array>
#include <vector>

namespace mirelund {

// One break on the session clock: from `start` (inclusive) to `end` (exclusive), in consumed session seconds.
struct BreakWindow {
    double start = 0;
    double length = 0;

    [[nodiscard]] constexpr double end() const { return start + length; }
    [[nodiscard]] constexpr bool contains(double position) const { return start <= position && position < end(); }

    bool operator==(const BreakWindow&) const = default;
};

// A break rhythm: `every` seconds of blocking, then `rest` seconds open, again and again. When a session starts
// the rhythm is laid out once as fixed windows; the pattern itself is not kept with the session.
struct BreakPattern {
    double every = 0;
    double rest = 0;

    static const BreakPattern shortBreaks;
    static const BreakPattern longBreaks;
    static const std::array<BreakPattern, 2> presets;
    static constexpr double longestRest = 3'600;
    static constexpr std::size_t maxWindows = 64;

    // Both at least a minute, a rest of at most an hour, and no more rest than blocking.
    [[nodiscard]] bool isWithinBounds() const;
    // Within bounds and both in whole minutes.
    [[nodiscard]] bool isSavable() const;
    // The shortest session that receives a break.
    [[nodiscard]] double shortestSession() const { return every + 2 * rest; }
    // The break windows of a session of `duration` seconds whose rhythm began `offset` seconds before it did,
    // in increasing order: every break after the start and followed by at least one more `rest` of blocking.
    // Empty for a pattern out of bounds or a duration or offset outside 0 to 86,400 s.
    [[nodiscard]] std::vector<BreakWindow> windows(double duration, double offset = 0) const;
    // Whether a session of that length gets between 1 and 64 breaks.
    [[nodiscard]] bool fits(double duration) const;

    bool operator==(const BreakPattern&) const = default;
};

inline constexpr BreakPattern BreakPattern::shortBreaks{1'500, 300};
inline constexpr BreakPattern BreakPattern::longBreaks{3'000, 600};
inline constexpr std::array<BreakPattern, 2> BreakPattern::presets = {shortBreaks, longBreaks};

// Where a session stands at a position of its clock, and until when.
struct SessionPhase {
    enum class Kind { blocking, onBreak };

    Kind kind = Kind::blocking;
    double until = 0;

    [[nodiscard]] static constexpr SessionPhase blocking(double until) { return {Kind::blocking, until}; }
    [[nodiscard]] static constexpr SessionPhase onBreak(double until) { return {Kind::onBreak, until}; }
    [[nodiscard]] constexpr bool isOnBreak() const { return kind == Kind::onBreak; }

    bool operator==(const SessionPhase&) const = default;
};

MIRELUND_JSON_CODEC(BreakWindow);
MIRELUND_JSON_CODEC(BreakPattern);

} // namespace mirelund
