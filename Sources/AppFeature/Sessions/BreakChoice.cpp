/*
 * Judges a break pattern against a session length and words the result for the picker. Nearly
 * everything rests on BreakPattern::fits: a chosen pattern that fails it stays stored in `chosen`,
 * but is treated as no breaks until the length suits it again. Nothing is cached, so changing
 * `duration` or `chosen` is enough to update the chips and the caption.
 */
#include "AppFeature/Sessions/BreakChoice.h"

#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Sessions/SessionDraft.h"

#include <cmath>

namespace mirelund::app {
namespace {

// Rounds to the nearest minute, halves away from zero, so 90 seconds give 2.
[[nodiscard]] long long roundedMinutes(double seconds) { return std::llround(seconds / 60); }

} // namespace

std::optional<std::string> BreakChoice::refusal(const BreakPattern& pattern) const {
    if (pattern.fits(duration)) return std::nullopt;
    // Tells the two reasons for a misfit apart. For 25+5 this is 1500 + 2 * 300 = 2100 seconds, or
    // 35 minutes: a refused length from there up is blamed on the number of breaks, a shorter one
    // on the length.
    const double shortest = pattern.every + 2 * pattern.rest;
    const auto label = SessionDraft::breakLabel(pattern);
    if (shortest <= duration)
        return "Too long for " + label + ": one session can have at most " + std::to_string(BreakPattern::maxWindows) +
               " breaks.";
    return "Too short for " + label + ". It needs " + LengthText::spelled(shortest) + " or more.";
}

std::vector<BreakChoice::Chip> BreakChoice::chips() const {
    const bool chosenFits = chosen && chosen->fits(duration);
    std::vector<Chip> chips{{"none", std::nullopt, "No breaks", !chosenFits, true, ""}};
    bool chosenIsPreset = false;
    for (const auto& preset : BreakPattern::presets) {
        const bool isChosen = chosenFits && *chosen == preset;
        // Set even when the preset does not fit; the "kept" chip below tests the fit separately.
        chosenIsPreset = chosenIsPreset || (chosen && *chosen == preset);
        chips.push_back({SessionDraft::breakKey(preset), preset, SessionDraft::breakLabel(preset), isChosen,
                         preset.fits(duration), refusal(preset).value_or("")});
    }
    if (chosenFits && !chosenIsPreset)
        chips.push_back({"kept", chosen, SessionDraft::breakLabel(*chosen), true, true, ""});
    return chips;
}

std::optional<std::string> BreakChoice::summary() const {
    if (!chosen || !chosen->fits(duration)) return std::nullopt;
    const auto windows = chosen->windows(duration, 0).size();
    return "A " + std::to_string(roundedMinutes(chosen->rest)) + std::string(Typography::nonBreakingHyphen) +
           "minute break every " + std::to_string(roundedMinutes(chosen->every)) + " minutes" +
           std::string(Typography::separator) + std::to_string(windows) + (windows == 1 ? " break" : " breaks");
}

std::optional<BreakPattern> BreakChoice::inForce() const {
    if (chosen && chosen->fits(duration)) return chosen;
    return std::nullopt;
}

std::vector<BreakWindow> BreakChoice::planned() const {
    if (auto pattern = inForce()) return pattern->windows(duration, 0);
    return {};
}

std::optional<std::string> BreakChoice::problem() const {
    if (!chosen || chosen->fits(duration)) return std::nullopt;
    // The same threshold as in refusal(), but here the sentence names the session's length, as the
    // pattern is already chosen.
    if (duration < chosen->every + 2 * chosen->rest)
        return "No room for a " + SessionDraft::breakLabel(*chosen) + " break in " + LengthText::spelled(duration) +
               ".";
    return refusal(*chosen);
}

std::optional<BreakChoice::Caption> BreakChoice::caption() const {
    // At most one of the two exists, since problem() needs a misfit and summary() a fit. With no
    // pattern chosen both are empty and there is no caption.
    if (auto line = problem()) return Problem{*line};
    if (auto line = summary()) return Summary{*line};
    return std::nullopt;
}

} // namespace mirelund::app
