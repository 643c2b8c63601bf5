#pragma once

#include <string>
#include <string_view>

namespace mirelund::app {

// What removing the filter for the uninstaller came to.
struct FilterRemoval {
    enum class Case {
        // The filter could not be removed; `text` says why, as a whole sentence for the person.
        failed,
        // Neither an extension nor a configuration was there.
        nothingToRemove,
        // Gone, as far as the system shows.
        removed,
        // Accepted, but a copy is still listed; it goes at the next restart.
        removedAfterRestart,
    };

    Case is = Case::nothingToRemove;
    std::string text; // of failed

    [[nodiscard]] static FilterRemoval failed(std::string text) { return {Case::failed, std::move(text)}; }
    [[nodiscard]] static FilterRemoval of(Case is) { return {is, {}}; }
    [[nodiscard]] bool isFailure() const { return is == Case::failed; }

    static constexpr std::string_view notSwitchedOff = "Mirelund couldn't switch the network filter off.";
    static constexpr std::string_view unfinished = "macOS didn't finish removing the network filter.";

    bool operator==(const FilterRemoval&) const = default;
};

} // namespace mirelund::app
