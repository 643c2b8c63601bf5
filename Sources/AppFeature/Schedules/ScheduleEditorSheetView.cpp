/*
 * Draws the schedule editor and carries each edit back into the draft the sheet holds. `body`
 * reads that draft, has the view state derived from it and builds the nodes from both. The
 * controls write through `DraftEdit`, which replaces the held draft as a whole, and a later run of
 * `body` starts from the result. Save passes a copy of the draft to a coroutine on the task group,
 * which calls `onClose` only if the model reports success.
 */
#include "AppFeature/Schedules/ScheduleEditorSheetView.h"

#include "AppFeature/Blocklists/BreakPicker.h"
#include "AppFeature/Schedules/ScheduleEditorSheet.h"
#include "AppFeature/Schedules/SelectableChip.h"
#include "AppFeature/Shell/ListIdentityBadge.h"
#include "DesignSystem/SectionBox.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;
using platform::Binding;
namespace Editor = ScheduleEditorSheet;

namespace {

// The form scrolls past this height, so that the buttons under it stay in the app window.
constexpr double kEditorFormHeight = 400;

// The parameters are taken by value because the coroutine can go on after the button's action has
// returned; references to the action's captures could dangle once it suspends.
boost::asio::awaitable<void> editorSave(std::shared_ptr<SchedulesSettingsModel> model, ScheduleDraft draft,
                                        std::function<void()> onClose) {
    const bool saved = co_await model->save(std::move(draft));
    // `onClose` may be empty, and calling an empty `std::function` throws, hence the test.
    if (saved && onClose) onClose();
}

// Changes the sheet's own copy of the draft.
struct DraftEdit {
    // A handle to the sheet's state rather than a draft value, so copies of `DraftEdit` captured
    // by different controls all work on the same draft.
    State<ScheduleDraft> draft;

    // Reads the draft at the moment of the edit, not the one the controls were drawn from, so a
    // second edit made before the next drawing builds on the first. `change` runs exactly once and
    // before this returns, which lets callers capture their locals by reference and move from
    // them.
    template <class Change>
    void operator()(Change change) const {
        ScheduleDraft edited = draft.get();
        change(edited);
        draft.set(std::move(edited));
    }
};

[[nodiscard]] Node editorNote(std::string line) {
    return design::wrapping(
        text(std::move(line)).font(design::WindowFont::windowNote()).foregroundStyle(HierarchicalStyle::secondary));
}

// A row of the form: the title at the leading edge, the content after it. The content says the title to a
// screen reader, so the visible title is not read twice.
[[nodiscard]] Node formRow(std::string title, Node content, VerticalAlignment alignment, bool stretches = false) {
    std::vector<Node> parts;
    // This copies the title, which is moved from two statements below, so it has to come first.
    parts.push_back(text(title).accessibilityHidden());
    // The spacer takes up the free width and pushes the content to the trailing edge. Content that
    // stretches, such as the name field, fills that width itself.
    if (!stretches) parts.push_back(spacer(12));
    parts.push_back(std::move(content).accessibilityLabel(std::move(title)));
    return hstack(alignment, 12, std::move(parts)).padding(EdgeInsets::symmetric(0, 6));
}

[[nodiscard]] Node listPicker(const Editor::ViewState& state, const DraftEdit& edit) {
    std::vector<Node> rows;
    if (state.noLists) rows.push_back(text(*state.noLists).foregroundStyle(HierarchicalStyle::secondary));
    for (const auto& list : state.lists) {
        // The getter returns the tick as it was when the row was drawn. The setter ignores the
        // value it is handed and flips the list's membership in the draft, so it must run once per
        // press: a second call would undo the first.
        Binding<bool> chosen(
            [isOn = list.isOn] { return isOn; },
            [edit, id = list.id](bool) { edit([&](ScheduleDraft& d) { Editor::toggleList(d, id); }); });
        // The row's id comes from the list's UUID, so it does not depend on the name or on the
        // position in the picker.
        rows.push_back(toggle(hstack(VerticalAlignment::center, 6,
                                     {listIdentityBadge(list.identity, 16), text(list.name),
                                      text(std::to_string(list.entries))
                                          .monospacedDigit()
                                          .foregroundStyle(HierarchicalStyle::secondary)}),
                              std::move(chosen))
                           .toggleStyle(ToggleStyle::checkbox)
                           .accessibilityLabel(list.name)
                           .disabled(!list.isEnabled)
                           .help(list.help)
                           .id(list.id.text()));
    }
    if (state.total) rows.push_back(editorNote(*state.total).padding(EdgeInsets{2, 0, 0, 0}));
    return vstack(HorizontalAlignment::leading, 4, std::move(rows))
        .accessibilityElement(AccessibilityChildren::contain);
}

[[nodiscard]] Node weekdayPicker(const Editor::ViewState& state, const DraftEdit& edit) {
    std::vector<Node> chips;
    for (const auto& day : state.weekdays) {
        // The minimum width keeps chips with narrow symbols from shrinking below the others. The
        // label falls back to the symbol when the locale gave no full name, so it is not left
        // blank for that reason.
        Node chip = selectableChip(button(text(day.symbol).frame(Frame{.minWidth = 14}),
                                          [edit, weekday = day.weekday] {
                                              edit([&](ScheduleDraft& d) { Editor::toggleWeekday(d, weekday); });
                                          }),
                                   day.isSelected)
                        .fixedSize()
                        .help(day.help)
                        .accessibilityLabel(day.name.empty() ? day.symbol : day.name)
                        .id("day-" + std::to_string(day.weekday));
        // The trait tells a screen reader that the day is chosen, which the chip otherwise shows
        // only by its look.
        if (day.isSelected) chip = std::move(chip).accessibilityAddTraits(AccessibilityTrait::selected);
        chips.push_back(std::move(chip));
    }
    return hstack(VerticalAlignment::center, 4, std::move(chips))
        .controlSize(ControlSize::small)
        .accessibilityElement(AccessibilityChildren::contain);
}

// A time picker over the draft's start or end, through the dates the draft gives and takes in `calendar`.
[[nodiscard]] Node clockPicker(const DraftEdit& edit, const Calendar& calendar, bool isStart) {
    // The picker works in minutes of the day, 21:30 being 21 * 60 + 30 = 1290, while the draft
    // gives and takes dates. Both directions must convert with the same calendar, or the time
    // shown would differ from the time picked. The closures hold their own copy of the calendar
    // because they outlive this call.
    Binding<int> minutes(
        [draft = edit.draft, calendar, isStart] {
            const auto& d = draft.get();
            return ScheduleDraft::minuteOfDay(isStart ? d.startTime(calendar) : d.endTime(calendar), calendar);
        },
        [edit, calendar, isStart](int minute) {
            edit([&](ScheduleDraft& d) {
                const Date picked = ScheduleDraft::pickerTime(minute, calendar);
                isStart ? d.setStartTime(picked, calendar) : d.setEndTime(picked, calendar);
            });
        });
    return timePicker("", std::move(minutes));
}

[[nodiscard]] Node editorForm(const Editor::ViewState& state, const DraftEdit& edit, const Calendar& calendar) {
    // The getter reads the held draft directly, so the field shows what was last typed and not a
    // value fixed at drawing time.
    Binding<std::string> name(
        [draft = edit.draft] { return draft.get().name; },
        [edit](std::string typed) { edit([&](ScheduleDraft& d) { d.name = std::move(typed); }); });
    // The rows are listed in the order shown, with a divider between neighbours. Breaks are
    // stacked under their heading instead of going through `formRow`, so that heading is not
    // hidden from a screen reader.
    std::vector<Node> rows{
        formRow("Name", textField("Mornings", std::move(name)).frame(Frame{.maxWidth = kInfinity}),
                VerticalAlignment::center, true),
        divider(),
        formRow("Block", listPicker(state, edit), VerticalAlignment::top),
        divider(),
        formRow("On", weekdayPicker(state, edit), VerticalAlignment::center),
        divider(),
        formRow("Starts at", clockPicker(edit, calendar, true), VerticalAlignment::center),
        divider(),
        formRow("Ends at", clockPicker(edit, calendar, false), VerticalAlignment::center),
        divider(),
        formRow("That is",
                text(state.length)
                    .foregroundStyle(state.lengthIsEmpty ? ShapeStyle(Color::named("orange"))
                                                         : ShapeStyle(HierarchicalStyle::secondary)),
                VerticalAlignment::center),
        divider(),
        vstack(HorizontalAlignment::leading, 8,
               {text("Breaks"), breakPicker(state.breaks,
                                            [edit](BreakPicker::ViewAction tapped) {
                                                // The picker hands over a whole pattern, which
                                                // replaces the draft's breaks instead of being
                                                // merged into them.
                                                edit([&](ScheduleDraft& d) { d.breaks = tapped.pattern; });
                                            })})
            .padding(EdgeInsets::symmetric(0, 6)),
    };
    Node footer = vstack(HorizontalAlignment::leading, 6,
                         {design::wrapping(label(state.missedFire, "moon.zzz")),
                          design::wrapping(label(std::string(Editor::lockNote), "lock"))})
                      .font(design::WindowFont::windowNote())
                      .foregroundStyle(HierarchicalStyle::secondary)
                      .padding(EdgeInsets::symmetric(10, 0));
    // The two notes scroll with the form. The notices and the buttons are added by `body` outside
    // this scroll view, so they stay visible however far the form is scrolled.
    return scrollView(
               Axis::vertical, true,
               vstack(HorizontalAlignment::leading, 8,
                      {design::sectionBox(vstack(HorizontalAlignment::leading, 0, std::move(rows))), std::move(footer)})
                   .padding(20))
        .frame(Frame{.maxHeight = kEditorFormHeight})
        .accessibilityIdentifier("schedule-form");
}

} // namespace

Calendar personalCalendar(const EnvironmentValues& environment) {
    // A name that `inZone` does not know falls through to the host's calendar. The locale is
    // applied on both paths, so the fallback affects the zone but not the language of the day
    // names.
    if (!environment.timeZone.empty())
        if (auto named = Calendar::inZone(environment.timeZone)) return named->withLocale(environment.locale);
    return Calendar::current().withLocale(environment.locale);
}

Node ScheduleEditorSheetView::body(ViewContext& context) const {
    const Calendar calendar = personalCalendar(context.environment());
    // The view's `draft` member is only the starting value of this state; edits go to the state
    // and leave the member as it was.
    const DraftEdit edit{context.state("draft", draft)};
    // One snapshot feeds the whole view state, so the title, the message and the save button all
    // describe the same draft.
    const ScheduleDraft current = edit.draft.get();
    const auto state = Editor::viewState(*model, current, model->savedLists(), calendar);

    std::vector<Node> parts;
    parts.push_back(text(state.title)
                        .font(design::WindowFont::windowTitle())
                        .accessibilityAddTraits(AccessibilityTrait::header)
                        .padding(EdgeInsets{18, 20, 0, 20}));
    parts.push_back(editorForm(state, edit, calendar));
    // The space lies below each note and none above it, so a note that is absent leaves no gap.
    // The sides match the title's 20 points.
    const EdgeInsets messageInsets{0, 20, 8, 20};
    if (state.deletedNotice) parts.push_back(editorNote(*state.deletedNotice).padding(messageInsets));
    // The order of the branches repeats the rule of `viewState`: a message takes the place of the
    // overlap warning.
    if (state.message) {
        parts.push_back(
            design::wrapping(
                text(*state.message).font(design::WindowFont::windowNote()).foregroundStyle(Color::named("orange")))
                .padding(messageInsets));
    } else if (state.overlapWarning) {
        parts.push_back(design::wrapping(label(*state.overlapWarning, "arrow.triangle.branch")
                                             .font(design::WindowFont::windowNote())
                                             .foregroundStyle(HierarchicalStyle::secondary))
                            .padding(messageInsets));
    }
    parts.push_back(divider());
    parts.push_back(hstack(VerticalAlignment::center, 8,
                           {spacer(),
                            button(
                                "Cancel",
                                [onClose = onClose] {
                                    if (onClose) onClose();
                                },
                                ButtonRole::cancel)
                                .keyboardShortcut(KeyboardShortcut::cancelAction()),
                            button(state.saveTitle,
                                   [model = model, tasks = tasks, draft = edit.draft, onClose = onClose] {
                                       // The draft is read when the button is pressed, so the save
                                       // includes edits made since this drawing. The copied shared
                                       // pointer keeps the model alive until the save has
                                       // finished.
                                       tasks->spawn("save schedule", editorSave(model, draft.get(), onClose));
                                   })
                                .buttonStyle(ButtonStyle::borderedProminent)
                                .keyboardShortcut(KeyboardShortcut::defaultAction())
                                .disabled(!state.saveEnabled)})
                        .padding(12)
                        .accessibilityIdentifier("schedule-editor-buttons"));

    // These settings apply to the whole sheet, and parts that need something else set it closer
    // in, as the weekday chips do with their small control size.
    return vstack(HorizontalAlignment::leading, 0, std::move(parts))
        .frame(Frame{.width = 500})
        .font(design::WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true);
}

} // namespace mirelund::app
