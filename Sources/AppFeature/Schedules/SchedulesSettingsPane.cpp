/*
 * Draws the schedules page from a shared model and turns presses into work on it. `body` reads the
 * model afresh, puts either a full-page message or the list of rows between the optional card and
 * the footer, and hands one PaneActions to them for their buttons. A press either sets view state,
 * which opens or closes the sheet and the dialog, or spawns a coroutine on the task group that
 * nothing here waits for. What such a coroutine achieved therefore shows only through what the
 * model reports when it is read again. A separate task, tied to the list, moves the minute the
 * rows are drawn for.
 */
#include "AppFeature/Schedules/SchedulesSettingsPane.h"

#include "AppFeature/Schedules/ScheduleEditorSheetView.h"
#include "AppFeature/Schedules/SchedulesSettingsView.h"
#include "AppFeature/Shell/ListIdentityBadge.h"
#include "AppFeature/Shell/NotificationAskCardView.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/SettingsSwitch.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/Wrapping.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;
using platform::Binding;
namespace Pane = SchedulesSettings;

namespace {

using PaneModel = std::shared_ptr<SchedulesSettingsModel>;

// The model's operations as the pane starts them: each holds the model for as long as it runs, so one that
// outlives the pane (and the window) still finds it.
boost::asio::awaitable<void> paneLoad(PaneModel model) { (void)co_await model->load(); }
// The id is taken by value, as the model is: the coroutine's frame keeps its own copy, where a
// reference to the caller's could dangle after the first suspension.
boost::asio::awaitable<void> paneRemove(PaneModel model, Uuid id) { (void)co_await model->remove(id); }
boost::asio::awaitable<void> paneSwitch(PaneModel model, bool isEnabled, Uuid id) {
    (void)co_await model->setEnabled(isEnabled, id);
}
boost::asio::awaitable<void> paneAnswerCard(PaneModel model, NotificationAskCard::ViewAction action) {
    co_await model->perform(action);
}

// The rows' minute, for as long as the list is shown: the rows are drawn for the start of the current minute,
// read again when a run has just passed, and moved on when the next minute begins. A clock set back moves
// them back; a wait that ends a moment early still moves on.
boost::asio::awaitable<void> paneMinutes(PaneModel model, const platform::TaskQueue* queue,
                                         State<std::optional<Date>> shown) {
    // The loop has no exit of its own; it lasts until its task is ended from outside or an await
    // throws.
    for (Date minute = Pane::timelineStart(model->now());;) {
        // Set before the refresh is awaited, so the rows move to the new minute without waiting
        // for the read.
        shown.set(minute);
        co_await model->refreshIfStale(minute);
        // Measured after the refresh, so the time that took is taken off. For minute 600 and a
        // refresh done at 603, the wait is 57 seconds; done at 662, it is -2 and the sleep is
        // skipped.
        const double wait = (minute + 60) - model->now();
        if (wait > 0)
            co_await queue->sleep(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(wait)));
        // With minute 600, waking at 659.9 rounds down to 600 again, so 660 is used instead and
        // the loop can't spin on the same minute. Waking late at 1000 gives 960, skipping the
        // minutes between, and a clock set back to 310 gives 300.
        const Date next = Pane::timelineStart(model->now());
        minute = next == minute ? minute + 60 : next;
    }
}

// What the pane's presses do; its two pieces of state are held by address, so copies act on the same.
struct PaneActions {
    PaneModel model;
    std::shared_ptr<platform::TaskGroup> tasks;
    // Not owned. It is copied as a plain pointer into closures and coroutines, so the queue has to
    // outlive them.
    const platform::TaskQueue* queue;
    // A value here means the editor sheet is open; clearing it closes the sheet.
    State<std::optional<ScheduleDraft>> editing;
    // A copy of the whole schedule, not just its id, so the dialog's title can still name it if
    // the model's set changes meanwhile.
    State<std::optional<Schedule>> deleting;

    void edit(ScheduleDraft draft) const { editing.set(std::move(draft)); }
    // A default draft starts a new schedule, while the row's Edit button builds its draft from a
    // stored one. Both go through edit().
    void add() const { edit(ScheduleDraft{}); }
    void reload() const { tasks->spawn("load schedules", paneLoad(model)); }
    // Looks the schedule up at the moment of the press. If the id has left the model since the row
    // was drawn, nothing is set and no dialog opens.
    void askToDelete(const Uuid& id) const {
        for (const auto& schedule : model->schedules())
            if (schedule.id == id) deleting.set(schedule);
    }
    void confirmDelete() const {
        // Copied out first, because the state is cleared before the id is used. With nothing
        // awaiting confirmation, as on a second press, the method does nothing.
        const auto schedule = deleting.get();
        if (!schedule) return;
        // The dialog closes at once; the row goes only when the daemon's new set comes.
        deleting.set(std::nullopt);
        tasks->spawn("delete schedule", paneRemove(model, schedule->id));
    }
    // Passes on the wanted position rather than flipping the stored one, and changes nothing in
    // the row itself.
    void setEnabled(bool isEnabled, const Uuid& id) const {
        tasks->spawn("switch schedule", paneSwitch(model, isEnabled, id));
    }
    void answerCard(NotificationAskCard::ViewAction action) const {
        tasks->spawn("answer the notification card", paneAnswerCard(model, action));
    }
};

[[nodiscard]] Node paneNote(std::string line) {
    return text(std::move(line)).font(design::WindowFont::windowNote()).foregroundStyle(HierarchicalStyle::secondary);
}

// The message page shown in place of the list. Detail and button are added only when `shown`
// carries them.
[[nodiscard]] Node unavailableView(const Pane::ContentUnavailable& shown, const PaneActions& actions) {
    std::vector<Node> description;
    description.push_back(text(shown.description).multilineTextAlignment(TextAlignment::center).fixedSize(false, true));
    if (shown.detail) {
        // Selectable as every text of the page is, so that the reason can be copied.
        description.push_back(
            paneNote(*shown.detail).multilineTextAlignment(TextAlignment::center).fixedSize(false, true));
    }
    std::vector<Node> parts;
    parts.push_back(symbol(shown.symbol)
                        .font(Font::system(40))
                        .foregroundStyle(HierarchicalStyle::secondary)
                        .accessibilityHidden());
    parts.push_back(
        text(shown.label).font(design::WindowFont::windowTitle()).accessibilityAddTraits(AccessibilityTrait::header));
    // The width limit covers the description and detail alone; the title and the button are laid
    // out outside it.
    parts.push_back(vstack(HorizontalAlignment::center, 6, std::move(description)).frame(Frame{.maxWidth = 420}));
    if (shown.action) {
        // An Action carries a title but no operation, so the title decides: the add title opens an
        // empty draft, and anything else, such as "Try Again", reloads. A further kind of action
        // would need its own case here, or it would reload too.
        const bool retries = shown.action->title != Pane::addTitle;
        parts.push_back(button(shown.action->title, [actions, retries] {
                            retries ? actions.reload() : actions.add();
                        }).disabled(!shown.action->isEnabled));
    }
    return vstack(HorizontalAlignment::center, 10, std::move(parts)).padding(20).frame(Frame::filling());
}

// Draws from the prepared Row and acts by id alone, so the row needs no reference to the schedule
// behind it.
[[nodiscard]] Node scheduleRow(const Pane::Row& row, const PaneActions& actions) {
    std::vector<Node> lines;
    lines.push_back(text(row.name)
                        .fontWeight(FontWeight::medium)
                        .foregroundStyle(row.isEnabled ? HierarchicalStyle::primary : HierarchicalStyle::secondary));
    lines.push_back(paneNote(row.detail));
    if (row.lastRun) lines.push_back(paneNote(*row.lastRun));
    std::vector<Node> next;
    next.push_back(text(row.nextRun));
    // The dot merely separates the next run from the lists, so it is kept from assistive
    // technology.
    next.push_back(text("\u00B7").accessibilityHidden());
    for (const auto& face : row.badges) next.push_back(listIdentityBadge(face, 14));
    next.push_back(text(row.listNames));
    lines.push_back(hstack(VerticalAlignment::center, 4, std::move(next))
                        .font(design::WindowFont::windowNote())
                        .foregroundStyle(HierarchicalStyle::secondary));
    if (row.frozenNote) lines.push_back(design::wrapping(paneNote(*row.frozenNote)));

    // The closures below outlive this call, while `row` refers into the caller's vector, so they
    // capture a copy of the id.
    const Uuid id = row.id;
    // The switch shows the stored flag: it moves when the daemon's answer does, and stays when a write fails.
    Binding<bool> isOn([stored = row.isEnabled] { return stored; },
                       [actions, id](bool wanted) { actions.setEnabled(wanted, id); });
    // The toggle's own label is empty because the name stands beside it; the accessibility label
    // gives the switch that name.
    return hstack(VerticalAlignment::center, 10,
                  {design::settingsSwitch(toggle("", std::move(isOn)), true)
                       .help(row.switchHelp)
                       .accessibilityLabel(row.name),
                   vstack(HorizontalAlignment::leading, 2, std::move(lines)), spacer(),
                   button("Edit",
                          [actions, id] {
                              // Reads the model at the press, so the draft starts from the
                              // schedule as it is now, not as it was when the row was drawn. If it
                              // is gone, no sheet opens.
                              for (const auto& schedule : actions.model->schedules())
                                  if (schedule.id == id) actions.edit(ScheduleDraft(schedule));
                          })
                       .buttonStyle(ButtonStyle::borderless),
                   // The role tells what the press leads to; the look stays quiet, as the dialog asks first.
                   button(
                       symbol("trash").foregroundStyle(HierarchicalStyle::secondary),
                       [actions, id] { actions.askToDelete(id); }, ButtonRole::destructive)
                       .buttonStyle(ButtonStyle::borderless)
                       .help("Delete this schedule")
                       .accessibilityLabel("Delete this schedule")})
        .padding(EdgeInsets{4, 0, 4, 0});
}

// The rows in the inset style, every other row shaded, with the task that keeps their minute.
[[nodiscard]] Node scheduleList(const std::vector<Pane::Row>& rows, const PaneActions& actions,
                                State<std::optional<Date>> shownMinute) {
    std::vector<Node> shown;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        Node row = scheduleRow(rows[index], actions).padding(EdgeInsets::symmetric(10, 2));
        // Shading goes by position: indexes 1, 3 and 5 are shaded, so rows below a deleted one
        // swap their shade.
        if (index % 2 == 1)
            row = std::move(row).background(shape(Rectangle{}).fill(HierarchicalStyle::quaternary).opacity(0.5));
        // Identity comes from the schedule's own id rather than its position, so a row stays the
        // same row when others come or go. The accessibility identifier is shared by all the rows.
        shown.push_back(std::move(row).accessibilityIdentifier("schedule-row").id(rows[index].id.text()));
    }
    // The clip comes before the padding, so the rounded corners cut the shaded rows and the margin
    // lies outside them.
    return scrollView(Axis::vertical, true,
                      lazyVStack(HorizontalAlignment::leading, 0, std::move(shown))
                          .clipShape(RoundedRectangle{8, CornerStyle::continuous})
                          .padding(10))
        .frame(Frame::filling(Alignment::topLeading()))
        .task(withTask(0, TaskPriority::userInitiated, [model = actions.model, queue = actions.queue, shownMinute] {
            // The lambda is not itself a coroutine: it passes its captures by value, so the
            // running coroutine's frame owns them and does not depend on the lambda staying alive.
            return paneMinutes(model, queue, shownMinute);
        }));
}

[[nodiscard]] Node footerView(const Pane::Footer& footer, const PaneActions& actions) {
    std::vector<Node> parts;
    parts.push_back(button(symbol("plus"), [actions] { actions.add(); })
                        .buttonStyle(ButtonStyle::borderless)
                        .help(std::string(Pane::addHelp))
                        .accessibilityLabel(std::string(Pane::addHelp))
                        .disabled(!footer.addEnabled));
    if (footer.status) {
        if (const auto* warning = std::get_if<Pane::Footer::Warning>(&*footer.status)) {
            parts.push_back(label(warning->text, "exclamationmark.triangle")
                                .font(design::WindowFont::windowNote())
                                .foregroundStyle(Color::named("orange"))
                                .lineLimit(2));
        } else {
            // The status has just two alternatives and the warning is ruled out above, so this
            // std::get can't throw.
            parts.push_back(paneNote(std::get<Pane::Footer::Note>(*footer.status).text).lineLimit(2));
        }
    }
    // Pushes the progress indicator to the far end, away from the button and the status.
    parts.push_back(spacer());
    if (footer.isBusy)
        parts.push_back(
            progressView(std::nullopt).progressViewStyle(ProgressViewStyle::circular).controlSize(ControlSize::small));
    return hstack(VerticalAlignment::center, 8, std::move(parts))
        .padding(EdgeInsets{7, 10, 7, 10})
        .accessibilityIdentifier("schedules-footer");
}

} // namespace

Node SchedulesSettingsPane::body(ViewContext& context) const {
    // Both states are asked for by name from the context, since `body` is const and the pane has
    // no members for them. The names must stay distinct.
    const PaneActions actions{model, tasks, queue, context.state<std::optional<ScheduleDraft>>("editing", std::nullopt),
                              context.state<std::optional<Schedule>>("deleting", std::nullopt)};
    const bool reduceMotion = context.environment().reduceMotion;

    std::vector<Node> parts;
    // Independent of the choice below: the card can stand above the list or above a message.
    if (auto card = model->notificationAsk()) {
        parts.push_back(view(NotificationAskCardView{*card, [actions](auto action) { actions.answerCard(action); }})
                            .padding(EdgeInsets{12, 12, 0, 12})
                            .transition(design::sectionTransition(reduceMotion))
                            .id("notification-card"));
    }
    if (auto shown = Pane::unavailable(*model)) {
        parts.push_back(unavailableView(*shown, actions).id("unavailable"));
    } else {
        const auto shownMinute = context.state<std::optional<Date>>("minute", std::nullopt);
        // Until the list's task has set its first minute, the rows use the current one, worked out
        // the same way, so the first drawing has no need to wait for it.
        const Date minute = shownMinute.get().value_or(Pane::timelineStart(model->now()));
        parts.push_back(scheduleList(Pane::rows(*model, minute), actions, shownMinute).id("list"));
    }
    parts.push_back(divider());
    parts.push_back(footerView(Pane::footer(*model), actions));

    const auto editing = actions.editing;
    const auto deleting = actions.deleting;
    // The sheet gets the draft as a starting value and a callback that closes it by clearing
    // `editing`.
    const std::function<Node(const ScheduleDraft&)> editor = [actions](const ScheduleDraft& draft) {
        return view(ScheduleEditorSheetView{actions.model, actions.tasks, draft,
                                            [editing = actions.editing] { editing.set(std::nullopt); }});
    };
    // The dialog's visibility is derived from `deleting`, so there is no second flag to keep in
    // step. Writing false clears the schedule; writing true is ignored, as there would be no
    // schedule to ask about.
    Binding<bool> confirming([deleting] { return deleting.get().has_value(); },
                             [deleting](bool shown) {
                                 if (!shown) deleting.set(std::nullopt);
                             });
    // The load is attached to the whole stack, so it runs whichever view is shown, whereas the
    // minute task belongs to the list.
    return vstack(HorizontalAlignment::center, 0, std::move(parts))
        .frame(Frame::filling())
        .font(design::WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true)
        .animation(design::Motion::swap(), model->showsNotificationAsk())
        .task(withTask(0, TaskPriority::userInitiated, [model = model] { return paneLoad(model); }))
        .sheet(editing.binding(), editor)
        .confirmationDialog(
            Pane::deleteTitle(deleting.get()), std::move(confirming),
            [actions] {
                // confirmDelete() takes the schedule from `deleting`, so it has to run before that
                // state is cleared; afterwards it would find nothing to delete.
                return group({button(
                                  std::string(Pane::deleteButton), [actions] { actions.confirmDelete(); },
                                  ButtonRole::destructive),
                              button(
                                  std::string(Pane::keepButton),
                                  [deleting = actions.deleting] { deleting.set(std::nullopt); }, ButtonRole::cancel)});
            },
            std::string(Pane::deleteMessage));
}

} // namespace mirelund::app
