#pragma once

// The break picker's value: the chosen pattern (or none) for a session length, its chips, and the line under
// them. The chips are "No breaks", one per preset, and the kept pattern when it fits but is no preset; a
// pattern that does not fit the length is shown as not chosen.

#include "MirelundCore/BreakPattern.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirelund::app {

struct BreakChoice {
    struct Chip {
        std::string id; // "none", a preset's key ("25+5"), or "kept"
        std::optional<BreakPattern> pattern;
        std::string label;
        bool isOn = false;
        bool isEnabled = false;
        std::string help;

        bool operator==(const Chip&) const = default;
    };
    // Drawn in orange, or in the secondary style.
    struct Problem {
        std::string text;
        bool operator==(const Problem&) const = default;
    };
    struct Summary {
        std::string text;
        bool operator==(const Summary&) const = default;
    };
    using Caption = std::variant<Problem, Summary>;

    std::optional<BreakPattern> chosen;
    double duration = 0;

    [[nodiscard]] std::vector<Chip> chips() const;
    // The chosen pattern when it fits the length, and its break windows from the session's start.
    [[nodiscard]] std::optional<BreakPattern> inForce() const;
    [[nodiscard]] std::vector<BreakWindow> planned() const;
    // Why `pattern` cannot be used for the length: too many breaks, or too short; nothing when it fits.
    [[nodiscard]] std::optional<std::string> refusal(const BreakPattern& pattern) const;
    // Why the chosen pattern cannot be used; nothing when none is chosen or it fits.
    [[nodiscard]] std::optional<std::string> problem() const;
    // "A 5‑minute break every 25 minutes · 3 breaks" for a chosen pattern that fits.
    [[nodiscard]] std::optional<std::string> summary() const;
    [[nodiscard]] std::optional<Caption> caption() const;

    bool operator==(const BreakChoice&) const = default;
};

} // namespace mirelund::app
