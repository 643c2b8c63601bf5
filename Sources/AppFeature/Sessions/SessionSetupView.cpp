/*
 * Builds the node tree for one state of the set-up form, as a single column in the popover and
 * with the lists beside the other two sections in the sheet. The body function picks the layout
 * from the content variant and adds an error row below it; a short-lived helper object builds the
 * sections that both layouts share. A tap changes nothing here: its handler sends an action, and
 * the drawing changes only when a new state is passed in. Handlers may outlive the helper, which
 * merely borrows the form and the environment, so they capture their own copies of what they need.
 */
#include "AppFeature/Sessions/SessionSetupView.h"

#include "AppFeature/Blocklists/BreakPicker.h"
#include "AppFeature/Schedules/SelectableChip.h"
#include "AppFeature/Sessions/NoteFont.h"
#include "AppFeature/Sessions/SessionDraft.h"
#include "AppFeature/Sessions/StartButton.h"
#include "AppFeature/Sessions/StartQuestion.h"
#include "AppFeature/Shell/ListIdentityBadge.h"
#include "DesignSystem/FlowLayout.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/SetupSectionStyle.h"
#include "DesignSystem/Wrapping.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Ui/ViewTask.h"

#include <fmt/format.h>

namespace mirelund::app {

using namespace platform::ui;

namespace {

using Tap = SessionSetupView::Tap;
using SetupSend = std::function<void(SessionSetupView::ViewAction)>;

// A coroutine of its own, so that what it sends with is its own copy and not the closure that started it.
boost::asio::awaitable<void> tellListsChanged(SetupSend send) {
    // An empty std::function throws when called, so the handlers here test the callback first and
    // a form without one ignores those gestures.
    if (send) send(Tap::listsChanged);
    co_return;
}

// The calendar the custom length's hours and minutes are read in: the environment's zone, else the host's.
Calendar customLengthCalendar(const EnvironmentValues& environment) {
    // An empty zone name and one that yields no calendar both end at the host's calendar, so the
    // custom length can be drawn in either case.
    if (environment.timeZone.empty()) return Calendar::current();
    return Calendar::inZone(environment.timeZone).value_or(Calendar::current());
}

// The sheet's own Cancel, which Escape presses while it is shown.
Node sheetCancelButton(const SetupSend& send) {
    // Drawn in the start row and in the sheet without lists. When a question takes the start row's
    // place this button goes with it, so sheetCancelTapped is not sent from here while a question
    // is open.
    return button(std::string(SessionSetupView::cancelTitle),
                  [send] {
                      if (send) send(Tap::sheetCancelTapped);
                  })
        .keyboardShortcut(KeyboardShortcut::cancelAction());
}

// Only the maximum is set, so the node may grow to the width it is offered without demanding any.
Frame fullWidth() {
    Frame wide;
    wide.maxWidth = kInfinity;
    return wide;
}

// The parts of one form, drawn for one environment.
class SetupFormParts {
public:
    // Keeps references to the form and the environment, so both must outlive this object. The body
    // function meets this by using it as a temporary within one expression.
    SetupFormParts(const SessionSetupView::Form& form, SetupSend send, const EnvironmentValues& environment)
        : form_(form), send_(std::move(send)), environment_(environment), note_(noteFont(environment)) {}

    // The foot is the question node for all three kinds of control, the plain start included; the
    // sheet draws its start row for that kind instead. The animation is keyed on whether a custom
    // time exists, so opening or closing the editor triggers it and a different time in an open
    // editor does not.
    [[nodiscard]] Node popoverForm() const {
        return vstack(HorizontalAlignment::leading, 10,
                      {design::setupSection(form_.listsTitle, {listPicker()}), durationSection(), breaksSection(),
                       controlArea(question())})
            .animation(design::Motion::swap(), form_.customTime.has_value());
    }

    // This test also guards startRow, which reads the control as a Start and would throw
    // std::bad_variant_access for the other two kinds. The conditional below evaluates only the
    // branch it chooses.
    [[nodiscard]] Node windowForm() const {
        const bool asks = !std::holds_alternative<SessionSetupView::Start>(form_.control);
        return vstack(HorizontalAlignment::leading, 10,
                      {hstack(VerticalAlignment::top, 10,
                              {design::setupSection(form_.listsTitle, {listRows()}),
                               vstack(HorizontalAlignment::leading, 10, {durationSection(), breaksSection()})}),
                       controlArea(asks ? question() : startRow())})
            .animation(design::Motion::swap(), form_.customTime.has_value());
    }

private:
    // Captures the callback and the action by value. Capturing this instead would leave the button
    // with a dangling pointer once the form is built.
    [[nodiscard]] std::function<void()> sender(SessionSetupView::ViewAction action) const {
        return [send = send_, action] {
            if (send) send(action);
        };
    }

    // The number of lists keys the task, so it runs as the area appears and whenever a list comes or goes.
    [[nodiscard]] Node listArea(Node lists) const {
        return vstack(HorizontalAlignment::leading, 6, {std::move(lists), caption(form_.listsCaption)})
            .task(withTask(form_.lists.size(), TaskPriority::userInitiated,
                           [send = send_] { return tellListsChanged(send); }));
    }

    [[nodiscard]] Node listPicker() const {
        std::vector<Node> chips;
        for (const auto& chip : form_.lists) {
            chips.push_back(
                listButton(chip, hstack(VerticalAlignment::center, 4,
                                        {listIdentityBadge(chip.identity, 14),
                                         text(chip.name).lineLimit(1).truncationMode(TruncationMode::tail)})));
        }
        // The flag here covers the whole group, while each chip also carries its own flag, so one
        // list can be unavailable while the rest stay open to taps.
        return listArea(customLayout(std::make_shared<design::FlowLayout>(4), std::move(chips))
                            .disabled(!form_.listsEnabled)
                            .accessibilityElement(AccessibilityChildren::contain)
                            .accessibilityLabel(std::string(SessionSetupView::listsLabel)));
    }

    [[nodiscard]] Node listRows() const {
        std::vector<Node> rows;
        for (const auto& chip : form_.lists) {
            rows.push_back(
                listButton(chip, hstack(VerticalAlignment::center, 6,
                                        {listIdentityBadge(chip.identity, 16), text(chip.name).lineLimit(1), spacer(4),
                                         text(std::to_string(chip.sites)).font(note_).monospacedDigit()})
                                     .frame(fullWidth())));
        }
        // As tall as its rows up to 300 points, scrolling past that; only its height is held to its ideal.
        Frame upTo300;
        upTo300.maxHeight = 300;
        return listArea(scrollView(Axis::vertical, true, vstack(HorizontalAlignment::center, 4, std::move(rows)))
                            .frame(upTo300)
                            .fixedSize(false, true)
                            .disabled(!form_.listsEnabled));
    }

    [[nodiscard]] Node listButton(const SessionSetupView::ListChip& chip, Node face) const {
        // Shared by the popover's chips and the sheet's rows, which differ only in the face passed
        // in; choice, availability, help and identity are handled alike for both.
        Node chosen =
            selectableChip(button(std::move(face), sender(SessionSetupView::ListChipTapped{chip.id})), chip.isOn)
                .disabled(!chip.isEnabled)
                .help(chip.help);
        if (chip.isOn) chosen = std::move(chosen).accessibilityAddTraits(AccessibilityTrait::selected);
        // The identity comes from the list's identifier and not its name, so a renamed list keeps
        // its node and two lists of the same name stay apart.
        return std::move(chosen).id(chip.id.text());
    }

    [[nodiscard]] Node caption(const std::optional<SessionSetupView::Caption>& shown) const {
        return shown ? choiceCaption(*shown, note_) : empty();
    }

    // Presets fill the row and share its width; the typed length stands on a row of its own and
    // keeps its natural width.
    [[nodiscard]] Node durationChip(const SessionSetupView::DurationChip& chip, bool fills) const {
        Node title = text(chip.label);
        if (fills) title = std::move(title).frame(fullWidth());
        Node pressable = button(std::move(title), sender(SessionSetupView::DurationChipTapped{chip.duration}));
        // The button is given the width too, so that a page, whose buttons do not grow with their label, still shares
        // the row out among the chips.
        if (fills) pressable = std::move(pressable).frame(fullWidth());
        Node made = selectableChip(std::move(pressable), chip.isOn);
        if (chip.isOn) made = std::move(made).accessibilityAddTraits(AccessibilityTrait::selected);
        return made;
    }

    [[nodiscard]] Node durationSection() const {
        std::vector<Node> presets;
        // The chosen flag is part of the identity, so choosing a preset labelled "30 min" changes
        // the end of its id from "30 min/false" to "30 min/true". Two presets must differ in
        // length, label or flag to have distinct ids.
        for (const auto& chip : form_.durations) {
            // A preset is known by its whole value.
            presets.push_back(
                durationChip(chip, true).id(fmt::format("{}/{}/{}", chip.duration, chip.label, chip.isOn)));
        }
        // The editor and the typed chip come and go between the presets and the closing line.
        // Fixed ids on these rows keep the line recognisable whatever stands above it.
        std::vector<Node> rows;
        rows.push_back(hstack(VerticalAlignment::center, 4, std::move(presets)));
        if (form_.customTime) rows.push_back(customLength(*form_.customTime));
        if (form_.typedDuration) rows.push_back(durationChip(*form_.typedDuration, false).id("typed"));
        // The sentence has layout priority and may grow in height, so it wraps, while the button
        // keeps its one-line size. The digit animation is keyed on endsAround, so a change of the
        // sentence that leaves that value alone does not trigger it.
        rows.push_back(hstack(VerticalAlignment::center, 8,
                              {text(form_.durationLine)
                                   .font(note_)
                                   .foregroundStyle(HierarchicalStyle::secondary)
                                   .fixedSize(false, true)
                                   .layoutPriority(1)
                                   .contentTransition(ContentTransition::numericText(false))
                                   .animation(design::Motion::digits(), form_.endsAround),
                               spacer(),
                               button(form_.changeTitle, sender(Tap::changeDurationTapped))
                                   .buttonStyle(ButtonStyle::link)
                                   .font(note_)
                                   .lineLimit(1)
                                   .fixedSize()
                                   .disabled(!form_.customEnabled)})
                           .id("line"));
        // durationsEnabled governs the entire section; customEnabled is applied further in, to the
        // time picker and the change button only, so the presets can stay usable without them.
        return design::setupSection(
            form_.durationTitle,
            {vstack(HorizontalAlignment::leading, 6, std::move(rows)).disabled(!form_.durationsEnabled)});
    }

    // The custom length as the hours and minutes of a time of day; the picker keeps no copy, so it shows what the
    // next view state says.
    [[nodiscard]] Node customLength(Date shown) const {
        // Reading and writing must use the same calendar. A moment that reads 01:30 in UTC+1 reads
        // 00:30 in UTC, so mixing two zones would shift the length by their offset.
        const Calendar calendar = customLengthCalendar(environment_);
        const SetupSend send = send_;
        platform::Binding<int> minutes(
            [shown, calendar] { return SessionDraft::minutes(shown, calendar); },
            [send, calendar](int picked) {
                if (send) send(SessionSetupView::CustomTimeChanged{SessionDraft::timeOfDay(picked, calendar)});
            });
        return design::sectionTransition(
                   hstack(VerticalAlignment::center, 8,
                          {timePicker("", std::move(minutes)).accessibilityLabel(form_.durationTitle), spacer()})
                       .disabled(!form_.customEnabled)
                       .padding(EdgeInsets{4, 0, 0, 0}),
                   environment_.reduceMotion)
            .id("custom");
    }

    [[nodiscard]] Node breaksSection() const {
        // The picker has an action type of its own; its pattern is repacked here so that the
        // receiver handles only the form's actions.
        return design::setupSection(
            form_.breaksTitle, {breakPicker(BreakPickerState{form_.breaks, form_.breaksCaption, form_.breaksEnabled},
                                            [send = send_](BreakPicker::ViewAction tapped) {
                                                if (send) send(SessionSetupView::BreakChipTapped{tapped.pattern});
                                            })});
    }

    [[nodiscard]] Node question() const {
        return view(StartQuestion{{form_.control, std::string(SessionSetupView::cancelTitle), true}, send_});
    }

    [[nodiscard]] Node startRow() const {
        // Valid only while the control is a Start, which windowForm checks before calling.
        const auto& start = std::get<SessionSetupView::Start>(form_.control);
        return hstack(VerticalAlignment::center, 8,
                      {spacer(0), sheetCancelButton(send_).controlSize(ControlSize::large),
                       view(StartButton{{form_.startSentence, start.isBusy, start.isEnabled, false},
                                        [send = send_](StartButton::ViewAction) {
                                            // The button's own action carries nothing needed here,
                                            // so it is ignored and a start tap is sent.
                                            if (send) send(Tap::startTapped);
                                        }})});
    }

    [[nodiscard]] Node controlArea(Node control) const {
        // Keyed on the whole control, so a change of any of its fields, such as the busy flag,
        // animates as well as a change of kind. The id sits on the wrapping stack, so the area
        // keeps its identity while its content is swapped.
        return vstack(HorizontalAlignment::leading, 0, {std::move(control)})
            .animation(design::Motion::swap(), form_.control)
            .id("control");
    }

    const SessionSetupView::Form& form_;
    SetupSend send_;
    const EnvironmentValues& environment_;
    Font note_;
};

} // namespace

Node SessionSetupView::body(ViewContext& context) const {
    const auto& environment = context.environment();
    const Font note = noteFont(environment);
    const auto noLists = [&] {
        return design::wrapping(
            text(std::string(noListsLine)).font(note).foregroundStyle(HierarchicalStyle::secondary));
    };
    std::vector<Node> rows;
    if (const auto* popover = std::get_if<ViewState::FormContent>(&viewState.content)) {
        rows.push_back(SetupFormParts(popover->form, onAction, environment).popoverForm().id("form"));
    } else if (const auto* sheet = std::get_if<ViewState::SheetForm>(&viewState.content)) {
        rows.push_back(SetupFormParts(sheet->form, onAction, environment).windowForm().id("sheetForm"));
    } else {
        // Reached by both states without lists, and by any alternative later added to the content
        // variant, since the compiler does not flag a case missing from this chain.
        rows.push_back(noLists().id("noLists"));
        if (std::holds_alternative<ViewState::SheetNoLists>(viewState.content))
            rows.push_back(sheetCancelButton(onAction).id("cancel"));
    }
    // Independent of the content, so the error also shows under the line for no lists.
    if (viewState.error)
        rows.push_back(
            design::wrapping(text(*viewState.error).font(note).foregroundStyle(Color::named("orange"))).id("error"));
    return vstack(HorizontalAlignment::leading, 10, std::move(rows));
}

} // namespace mirelund::app
