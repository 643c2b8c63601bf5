#pragma once

#include "AppFeature/Filter/FilterStep.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// What the Coverage pane's "Network filter" section shows and offers: the step's status and detail, its one
// forward action, "Turn Off" (only while filtering is on; asked first during a session, which it uncovers
// Safari for) and "Remove…" (only while no session runs and the step is settled; always asked first). Pure.
struct FilterControls {
    // A question asked before acting, with its sentence.
    struct Confirmation {
        enum class Case { turnOff, remove };
        Case is = Case::remove;
        std::string message;

        bool operator==(const Confirmation&) const = default;
    };

    std::string status;
    std::vector<std::string> detail;
    std::optional<FilterStep::Action> action;
    bool canTurnOff = false;
    std::optional<Confirmation> turnOffConfirmation;
    bool canRemove = false;
    Confirmation removeConfirmation;

    [[nodiscard]] static FilterControls make(const FilterStep& step, FilterConfiguration configuration,
                                             bool sessionRunning);

    [[nodiscard]] bool hasButtons() const { return action.has_value() || canTurnOff || canRemove; }

    static constexpr std::string_view turnOffTitle = "Turn Off";
    static constexpr std::string_view removeTitle = "Remove\u2026";
    static constexpr std::array<std::string_view, 3> footer{
        "Blocks the sites in a running session in Safari, which iCloud Private Relay would otherwise carry past the "
        "block. Other browsers are covered by the system file with or without it.",
        "With the filter on, Safari and any app built on Apple's networking are also blocked on every subdomain of an "
        "entry. Everything else still needs each subdomain listed.",
        "If websites ever stop loading, turn the filter off here \u2014 that restores your connection straight away.",
    };

    bool operator==(const FilterControls&) const = default;
};

} // namespace mirelund::app
