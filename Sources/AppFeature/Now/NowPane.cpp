/*
 * Builds the page from one popover model, which `body` fetches and shares with every builder and
 * callback by shared pointer. `body` hands the launcher content two builders, one for the idle
 * column and one for the running column, and stacks the coming-up list, the widget menu and the
 * update banner under it. Presses travel back through closures, which either change the model at
 * once or start a task on it. Whether the sheet shows is worked out from the model's flag and the
 * monitor's session together, so neither alone opens it.
 */
#include "AppFeature/Now/NowPane.h"

#include "AppFeature/FirstBlock/FirstBlockEndCard.h"
#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "AppFeature/Window/AppWindowView.h"
#include "AppFeature/Now/ComingUpView.h"
#include "AppFeature/Now/MinuteTimeline.h"
#include "AppFeature/Now/NewBlockSheet.h"
#include "AppFeature/Now/NoBlockCard.h"
#include "AppFeature/Now/NowSessionCard.h"
#include "AppFeature/Schedules/ScheduleStore.h"
#include "AppFeature/Widget/AddWidgetMenu.h"
#include "AppFeature/Widget/WidgetPlacer.h"
#include "AppFeature/Window/WindowType.h"
#include "DaemonClient/TimeSourceKey.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/UpdateBanner.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using Model = std::shared_ptr<MenuBarContentViewModel>;

// Repeating the last set-up is work the model does in a task of its own, while opening the sheet
// only sets a flag. The flag is written only when it is still down, so a second press changes
// nothing.
void noBlockAction(const Model& model, NoBlockCard::ViewAction action) {
    if (action == NoBlockCard::ViewAction::lastSetupTapped) {
        startModelTask(model, [](MenuBarContentViewModel& m) { return m.lastSetupTapped(); });
    } else if (!model->isNewBlockShown()) {
        model->setIsNewBlockShown(true);
    }
}

[[nodiscard]] Node idleColumn(const Model& model) {
    // The card compares by its view state and leaves its closure out, so whatever may change the
    // card's look has to be in this value. The closure holds nothing but the model for the same
    // reason.
    const NoBlockCard::ViewState card{model->setup().lastSetup(), NoBlockCard::startTitle(model->hasSeenBlock())};
    return vstack(HorizontalAlignment::leading, 12,
                  {view(FirstBlockEndSlot{model, {}}).id("first-block-end"),
                   view(NoBlockCard{card, [model](NoBlockCard::ViewAction action) { noBlockAction(model, action); }})
                       .id("no-block"),
                   view(NotificationAskSlot{model}).id("ask")})
        .animation(design::Motion::swap(), model->idleCards())
        .task(withTask(model->firstBlockEnd() == FirstBlockEnd::ended, TaskPriority::userInitiated,
                       [model] { return model->observeLoginItem(); }));
}

[[nodiscard]] Node runningColumn(const Model& model, const SessionState& session) {
    std::vector<Node> column{view(NowRunningView{model->activeSessionViewState(session),
                                                 [model](ActiveSessionView::ViewAction action) {
                                                     // The action is copied into the task, because the
                                                     // callback's own argument is gone once the callback
                                                     // returns.
                                                     startModelTask(model, [action](MenuBarContentViewModel& m) {
                                                         return m.perform(action);
                                                     });
                                                 }})
                                 .id("running")};
    // A new user's first block: where to find it once the window is closed.
    if (auto pointer = model->firstBlockPointer()) column.push_back(view(FirstBlockPointer{*pointer}).id("pointer"));
    // The pointer above may come or go during a session; the fixed id lets this row be recognised
    // wherever it lands.
    column.push_back(view(NotificationAskSlot{model}).id("ask"));
    return vstack(HorizontalAlignment::leading, 12, std::move(column))
        .animation(design::Motion::swap(), model->setup().showsNotificationAsk(model->minute()));
}

// The coming-up list at `minute`: the schedules the process last received, unreadable when the read failed or
// the daemon set its file aside.
[[nodiscard]] ComingUpView::ViewState comingUpAt(const MenuBarContentViewModel& model, const ScheduleStore& store,
                                                 Date minute) {
    const auto& fetch = model.scheduleFetch();
    // `quarantined` counts only for a fetch that loaded. For example, loaded with the flag set is
    // unavailable, and loaded without it is not.
    const bool isUnavailable = fetch.kind == ScheduleFetch::Kind::unavailable ||
                               (fetch.kind == ScheduleFetch::Kind::loaded && fetch.quarantined);
    // Stays empty until the store has received something, which is not the same as having received
    // an empty list. The last schedules are passed on even when the fetch is unavailable; the view
    // state is told both.
    std::optional<std::vector<Schedule>> schedules;
    if (const auto& last = store.last()) schedules = last->schedules;
    return ComingUpView::ViewState(schedules, isUnavailable, minute, model.scheduleCalendar(),
                                   Calendar::current().withLocale(model.locale()), model.locale());
}

// The model and the store are read inside `content`, so each call sees what they hold then, not
// what they held when the page was drawn. The queue and the owner are bare pointers: the
// surroundings must outlive the timeline, while the closures keep the model alive.
[[nodiscard]] Node comingUp(const Model& model, const AppWindowSurroundings& surroundings) {
    return view(MinuteTimeline{
        .minute = [model] { return model->minute(); },
        .now = [time = surroundings.values[timeSource]] { return time->wallClock(); },
        .queue = &surroundings.queue,
        .content =
            [model, store = surroundings.values[scheduleStore]](Date minute) {
                return view(ComingUpView{comingUpAt(*model, *store, minute), [model](ComingUpView::ViewAction) {
                                             model->showSection(AppSection::schedules);
                                         }});
            },
        .owner = model.get(),
    });
}

} // namespace

Node NowPane::body(ViewContext& context) const {
    const auto surroundings = this->surroundings;
    const Model model = pageContentModel(context, surroundings);
    std::vector<Node> column{
        view(LauncherContent{model, [model] { return idleColumn(model); },
                             [model](const SessionState& session) { return runningColumn(model, session); }})
            .id("launcher")};
    // The kind is tested on each draw, so the list joins the column at the first draw after
    // onboarding ends.
    if (model->content().kind != PopoverContent::Kind::onboarding) {
        column.push_back(comingUp(model, *surroundings).id("coming-up"));
    }
    // The placer is taken out of the surroundings here, so the callback holds it and not the
    // surroundings.
    column.push_back(view(AddWidgetMenu{[placer = surroundings->values[widgetPlacer]](widget::WidgetFamily family) {
                         placer.place(family);
                     }}).id("add-widget"));
    // Read once, because the same value decides whether the row is there and drives the column's
    // animation below; the two then agree within a draw.
    const auto banner = model->updateBanner();
    if (banner) {
        column.push_back(design::updateBanner(*banner, [model](design::UpdateBanner::ViewAction action) {
                             model->perform(action);
                         }).id("update"));
    }
    // The inner frame limits the text column to 600 points, and the padding then adds 24 on each
    // side, 648 in all. The outer frame comes last and has no limit, so it takes up the rest of a
    // wider window.
    Frame readable;
    readable.maxWidth = 600;
    readable.alignment = Alignment::leading();
    Frame centred;
    centred.maxWidth = kInfinity;
    // The sheet never shows over a running session, whatever the model asks.
    platform::Binding<bool> sheetIsPresented(
        [model] { return model->isNewBlockShown() && !model->monitor()->session(); },
        [model](bool shown) {
            // Only a dismissal is handled; opening goes through the model's flag. The flag may
            // already be down when the sheet closes, hence the test before clearing it. The form's
            // leftovers are dropped in either case, by the same call a resignation would use.
            if (shown) return;
            if (model->isNewBlockShown()) model->setIsNewBlockShown(false);
            model->setup().appResigned();
        });
    // Reduced to a yes or no so that `sessionChanged` follows a session's start and end, and not a
    // change inside one that goes on running, such as a longer end time.
    const bool hasSession = model->monitor()->session().has_value();
    return windowType(scrollView(Axis::vertical, true,
                                 vstack(HorizontalAlignment::leading, 12, std::move(column))
                                     .animation(design::Motion::swap(), banner)
                                     .task(withTask(0, TaskPriority::userInitiated,
                                                    [model] { return model->observeResignations(); }))
                                     .frame(readable)
                                     .padding(24)
                                     .frame(centred)))
        .sheet(std::move(sheetIsPresented), [model] { return view(NewBlockSheet{model}); })
        .onChange<bool>(hasSession, [model](const bool&, const bool&) { model->sessionChanged(); })
        .task(withTask(0, TaskPriority::userInitiated, [model] { return model->observeActivation(); }));
}

} // namespace mirelund::app
