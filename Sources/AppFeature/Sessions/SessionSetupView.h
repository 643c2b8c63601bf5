#pragma once

// The session set-up form: which block lists, how long, which break rhythm, and at its foot the start button or
// the question asked before a start. The values (`ViewState` with its `Form` and the foot's `Control`) are
// built by the set-up model; the view draws one `ViewState`, reports every gesture as one `ViewAction` through
// `onAction` on the main queue, and keeps nothing of its own. All compare field by field, enumerations by case
// and payload.
//
// The popover draws `form` and `noLists`, the app window's "New block" sheet `sheetForm` and `sheetNoLists`;
// the view sets no width of its own. It reads `usesWindowLayout` (the window's note font instead of the
// caption font), Reduce Motion (the custom-length editor only fades) and the environment's time zone (the
// custom length is the hours and minutes of `customTime` there). The list area, as it appears and whenever the
// number of lists changes, sends `listsChanged`; a rename or a new choice, which keeps the number, sends nothing.

#include "AppFeature/Blocklists/ListIdentity.h"
#include "AppFeature/Sessions/BreakChoice.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

// How far turning the filter on from the form's question has come.
struct FilterProgress {
    enum class Kind { restart, failed, asking, turningOn, waitingForApproval, starting };

    Kind kind = Kind::asking;
    std::string text; // of `restart` and `failed`: a whole sentence

    bool operator==(const FilterProgress&) const = default;
};

// The form's values, named through `SessionSetupView` (`SessionSetupView::Form`). They stand outside it because
// GCC cannot use a nested type's default member initializers before its enclosing class is complete.
namespace SessionSetupValues {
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
} // namespace SessionSetupValues

struct SessionSetupView {
    using Placement = SessionSetupValues::Placement;
    using ListChip = SessionSetupValues::ListChip;
    using DurationChip = SessionSetupValues::DurationChip;
    using Caption = SessionSetupValues::Caption;
    using Confirming = SessionSetupValues::Confirming;
    using NeedsFilter = SessionSetupValues::NeedsFilter;
    using Start = SessionSetupValues::Start;
    using Control = SessionSetupValues::Control;
    using Form = SessionSetupValues::Form;
    using ViewState = SessionSetupValues::ViewState;
    using Tap = SessionSetupValues::Tap;
    using ListChipTapped = SessionSetupValues::ListChipTapped;
    using DurationChipTapped = SessionSetupValues::DurationChipTapped;
    using BreakChipTapped = SessionSetupValues::BreakChipTapped;
    using CustomTimeChanged = SessionSetupValues::CustomTimeChanged;
    using ViewAction = SessionSetupValues::ViewAction;

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const SessionSetupView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;

    // The view's own texts.
    static constexpr std::string_view noListsLine = "No lists yet. Add one in Lists to start a session.";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view listsLabel = "Lists to block";
};

} // namespace mirelund::app
