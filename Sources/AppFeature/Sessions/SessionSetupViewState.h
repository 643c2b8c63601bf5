#pragma once

// The session set-up form as plain values: what the form draws (`ViewState`, its `Form` and the foot's
// `Control`) and every gesture it reports (`ViewAction`). The set-up model builds the values; the view keeps
// nothing of its own. All compare field by field, enumerations by case and payload.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "AppFeature/Sessions/BreakChoice.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirelund::app {

// How far turning the filter on from the form's question has come.
struct FilterProgress {
    enum class Kind { restart, failed, asking, turningOn, waitingForApproval, starting };

    Kind kind = Kind::asking;
    std::string text; // of `restart` and `failed`: a whole sentence

    bool operator==(const FilterProgress&) const = default;
};

// The notification-permission card.
struct NotificationAskCard {
    struct ViewState {
        std::string title;
        std::string message;
        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { allowTapped, notNowTapped };
};

namespace SessionSetupView {
    enum class Placement { popover, sheet };

    struct ListChip {
        Uuid id;
        std::string name;
        ListIdentity identity;
        bool isOn = false;
        bool isEnabled = false;
        std::string help;
        long sites = 0; // the list's sites and apps together

        bool operator==(const ListChip&) const = default;
    };
    struct DurationChip {
        double duration = 0;
        std::string label;
        bool isOn = false;

        bool operator==(const DurationChip&) const = default;
    };
    using Caption = BreakChoice::Caption;

    struct Confirming {
        std::string title;
        std::optional<std::string> note;
        bool operator==(const Confirming&) const = default;
    };
    struct NeedsFilter {
        std::string note;
        bool offersSitesOnly = false;
        std::optional<FilterProgress> progress;
        bool operator==(const NeedsFilter&) const = default;
    };
    struct Start {
        std::string title;
        bool isBusy = false;
        bool isEnabled = false;
        bool operator==(const Start&) const = default;
    };
    using Control = std::variant<Confirming, NeedsFilter, Start>;

    struct Form {
        std::string listsTitle;
        std::string durationTitle;
        std::string breaksTitle;
        std::vector<ListChip> lists;
        std::string startSentence;
        std::optional<Caption> listsCaption;
        bool listsEnabled = false;
        std::vector<DurationChip> durations;
        std::optional<DurationChip> typedDuration;
        bool durationsEnabled = false;
        std::optional<Date> customTime;
        bool customEnabled = false;
        std::string durationLine;
        std::string endsAround;
        std::string changeTitle;
        std::vector<BreakChoice::Chip> breaks;
        std::optional<BreakChoice::Caption> breaksCaption;
        bool breaksEnabled = false;
        Control control;

        bool operator==(const Form&) const = default;
    };

    struct ViewState {
        struct FormContent {
            Form form;
            bool operator==(const FormContent&) const = default;
        };
        struct SheetForm {
            Form form;
            bool operator==(const SheetForm&) const = default;
        };
        struct NoLists {
            bool operator==(const NoLists&) const = default;
        };
        struct SheetNoLists {
            bool operator==(const SheetNoLists&) const = default;
        };
        using Content = std::variant<FormContent, SheetForm, NoLists, SheetNoLists>;

        Content content;
        std::optional<std::string> error;

        bool operator==(const ViewState&) const = default;
    };

    // The gestures. Cases without a payload are one enumeration; the others carry theirs.
    enum class Tap {
        listsChanged,
        changeDurationTapped,
        startTapped,
        cancelTapped,
        startBlockingTapped,
        sitesOnlyTapped,
        turnOnFilterTapped,
        sheetCancelTapped,
    };
    struct ListChipTapped {
        Uuid id;
        bool operator==(const ListChipTapped&) const = default;
    };
    struct DurationChipTapped {
        double duration = 0;
        bool operator==(const DurationChipTapped&) const = default;
    };
    struct BreakChipTapped {
        std::optional<BreakPattern> pattern;
        bool operator==(const BreakChipTapped&) const = default;
    };
    struct CustomTimeChanged {
        Date date;
        bool operator==(const CustomTimeChanged&) const = default;
    };
    using ViewAction = std::variant<Tap, ListChipTapped, DurationChipTapped, BreakChipTapped, CustomTimeChanged>;
} // namespace SessionSetupView

} // namespace mirelund::app
