/*
 * Assembles the popover: header, main content, then an update banner and the footer.
 * `MenuBarContentView` builds the idle and running parts as functions and hands them to
 * `LauncherContent`, which calls one of them when the model's content is a session or the set-up.
 * Views read the shared model while drawing; asynchronous actions go back to it through
 * `startModelTask`, the others by a direct call. Parts that depend on the time redraw from a
 * minute kept in view state, which a view task moves on.
 */
#include "AppFeature/MenuBar/MenuBarContentView.h"

#include "AppFeature/Window/AppWindow.h"

#include "AppFeature/Intents/SiriTip.h"
#include "AppFeature/FirstBlock/FirstBlockEndCard.h"
#include "AppFeature/MenuBar/PopoverFrame.h"
#include "AppFeature/Shell/NotificationAskCardView.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/SectionTransition.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using Model = std::shared_ptr<MenuBarContentViewModel>;

// The model's long-running reads as view tasks: each holds the model while it runs.
boost::asio::awaitable<void> popoverReads(Model model) { co_await model->observeActivation(); }
// Kept apart from the activation read because it hangs on the idle content only, whereas
// activation is watched from the whole popover.
boost::asio::awaitable<void> popoverLoginItem(Model model) { co_await model->observeLoginItem(); }

// The minute a timeline shows, moved on when the next one begins.
boost::asio::awaitable<void> popoverMinutes(Model model, State<std::optional<Date>> shown) {
    // The loop has no exit of its own; it lasts as long as the view task that runs it.
    for (;;) {
        // One reading serves both the display and the wait. Reading the clock again for the wait
        // could land in the next minute, and that minute would then never be shown.
        const Date minute = model->minute();
        shown.set(minute);
        co_await model->untilTheNextMinute(minute);
    }
}

// The minute a once-a-minute timeline shows, kept by `key`; `timeline` gets the task that moves it on.
[[nodiscard]] Date shownMinute(ViewContext& context, const Model& model, const char* key, Node& timeline) {
    // Empty until the task has run for the first time; the model's current minute stands in until
    // then, so the first drawing already has a time.
    auto shown = context.state<std::optional<Date>>(key, std::nullopt);
    // The task hangs on `timeline`, so the caller must put that node into its tree, or the shown
    // minute never moves. The task's key is the constant 0, so redrawing doesn't change it.
    timeline = std::move(timeline).task(
        withTask(0, TaskPriority::userInitiated, [model, shown] { return popoverMinutes(model, shown); }));
    return shown.get().value_or(model->minute());
}

// The onboarding step's card, whose actions go to the popover's model.
[[nodiscard]] Node onboardingCard(const Model& model, bool explainsInstall) {
    // The handler captures the shared pointer by value, so the model is still there when an action
    // arrives after this drawing.
    return view(OnboardingView{model->onboardingViewState(explainsInstall), [model](OnboardingView::ViewAction action) {
                                   startModelTask(model,
                                                  [action](MenuBarContentViewModel& m) { return m.perform(action); });
                               }});
}

} // namespace

void startModelTask(const std::shared_ptr<MenuBarContentViewModel>& model,
                    std::function<boost::asio::awaitable<void>(MenuBarContentViewModel&)> work) {
    // The lambda captures nothing and takes the model and the work as parameters on purpose. A
    // coroutine's parameters are kept in its frame, while captures would die with this temporary
    // lambda at the first suspension. `held` keeps the model alive and `run` keeps the captured
    // action alive until the work is done.
    model->spawn("popover action",
                 [](Model held, std::function<boost::asio::awaitable<void>(MenuBarContentViewModel&)> run)
                     -> boost::asio::awaitable<void> { co_await run(*held); }(model, std::move(work)));
}

Node NotificationAskSlot::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    // Tested before any state or task is made, so no minute timer runs while there is no question
    // to ask.
    if (!viewModel->setup().showsNotificationAsk(viewModel->minute())) return empty();
    auto model = viewModel;
    Node timeline = empty();
    const Date minute = shownMinute(context, model, "ask-minute", timeline);
    std::vector<Node> shown;
    // Asked again with the shown minute, which can still give no card.
    if (auto card = model->setup().notificationAsk(minute)) {
        shown.push_back(view(NotificationAskCardView{*card,
                                                     [model](NotificationAskCard::ViewAction action) {
                                                         startModelTask(model, [action](MenuBarContentViewModel& m) {
                                                             return m.perform(action);
                                                         });
                                                     }})
                            .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
                            .transition(design::sectionTransition(reduceMotion)));
    }
    // Added even without a card: it carries the minute's task, and without it a card that depends
    // on the time could neither appear nor go.
    shown.push_back(std::move(timeline));
    return vstack(HorizontalAlignment::leading, 0, std::move(shown)).id("notification-ask");
}

Node LauncherSetup::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    auto model = viewModel;
    Node timeline = empty();
    // One `now` feeds both the upcoming band and the set-up below, so the two can't show different
    // minutes.
    const Date now = shownMinute(context, model, "setup-minute", timeline);
    const auto upcoming = model->upcoming(now);
    std::vector<Node> parts;
    parts.push_back(
        view(UpcomingBandView{UpcomingBandView::make(upcoming, now, model->scheduleCalendar(), model->locale())}));
    parts.push_back(view(
        SessionSetupView{model->setupViewState(now, placement), [model](SessionSetupView::ViewAction action) {
                             startModelTask(model, [action](MenuBarContentViewModel& m) { return m.perform(action); });
                         }}));
    // `tip` is this drawing's own copy, so its texts can be moved out. Closing it is a plain call
    // on the model and needs no task.
    if (auto tip = model->siriTip()) {
        parts.push_back(view(SiriTip{{std::move(tip->phrases), std::move(tip->commands)},
                                     [model](SiriTip::ViewAction) { model->closeSiriTip(); }})
                            .transition(design::sectionTransition(reduceMotion)));
    }
    parts.push_back(std::move(timeline));
    // Tied to `upcoming` rather than to `now`: a minute that passes without changing what is
    // upcoming starts no swap.
    return vstack(HorizontalAlignment::leading, 12, std::move(parts)).animation(design::Motion::swap(), upcoming);
}

Node LauncherContent::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    const auto& model = viewModel;
    std::vector<Node> parts;
    // Independent of the content below, so a notice can stand above a session as well as above the
    // set-up.
    if (auto notice = model->status().notice()) {
        parts.push_back(
            view(HealthNoticeView{*notice}).transition(design::sectionTransition(reduceMotion)).id("health-notice"));
    }
    const auto content = model->content();
    Node main = empty();
    switch (content.kind) {
    case PopoverContent::Kind::onboarding: main = onboardingCard(model, true); break;
    case PopoverContent::Kind::finishingUpdate:
        main = view(FinishingUpdateView{}).transition(design::sectionTransition(reduceMotion));
        break;
    case PopoverContent::Kind::session:
    case PopoverContent::Kind::setup: {
        // Used only as the animation's value further down; which body is drawn depends on
        // `content.session`.
        const auto& session = model->monitor()->session();
        // Said when a block ends; the running views say the block's own changes.
        Node body = content.session ? running(*content.session)
                                    : idle().accessibilityAnnouncement(std::string(LauncherContent::nothingBlocked));
        // The two ids make running and idle different views, so the transition plays between them.
        // The animation follows the session's id instead: going from session A to session B keeps
        // the id "running" but still changes the value, and a block's end changes it to none.
        main = vstack(HorizontalAlignment::leading, 0,
                      {std::move(body)
                           .transition(design::sectionTransition(reduceMotion))
                           .id(content.session ? "running" : "idle")})
                   .animation(design::Motion::swap(), session ? std::optional(session->id) : std::nullopt);
        break;
    }
    }
    // Three separate triggers: a new onboarding step uses the step motion, while the start or end
    // of an update and a change of health use the swap.
    parts.push_back(vstack(HorizontalAlignment::leading, 12, {std::move(main)})
                        .animation(design::Motion::step(), model->onboardingViewState(true).step)
                        .animation(design::Motion::swap(), content.kind == PopoverContent::Kind::finishingUpdate)
                        .animation(design::Motion::swap(), model->health()));
    if (auto stranded = model->strandedNotice()) {
        parts.push_back(divider());
        parts.push_back(
            view(StrandedNoticeView{*stranded}).transition(design::sectionTransition(reduceMotion)).id("stranded"));
    }
    // The handler calls the model directly, without a task, unlike the set-up and session actions.
    if (auto chip = model->coverageChip()) {
        parts.push_back(
            view(CoverageChipView{*chip, [model](CoverageChipView::ViewAction action) { model->perform(action); }})
                .id("chip"));
    }
    return vstack(HorizontalAlignment::leading, 12, std::move(parts));
}

Node MenuBarContentView::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    auto model = viewModel;
    const auto openWindow = context.environment().openWindow;
    // Captures only what opening the window needs, so it can be copied into the idle part and the
    // header's handler alike.
    const auto openAppWindow = [openWindow, application = model->application()] {
        // Qualified because the local of the same name hides the function here.
        app::openAppWindow(openWindow, application);
    };

    // Only built here; `LauncherContent` runs it when there is no session to show. The cards are
    // made at that moment, from the model as it is then.
    auto idle = [model, openAppWindow]() -> Node {
        std::vector<Node> parts;
        parts.push_back(view(FirstBlockEndSlot{model, openAppWindow}));
        parts.push_back(view(LauncherSetup{model, SessionSetupView::Placement::popover}));
        parts.push_back(view(NotificationAskSlot{model}));
        // The login-item read belongs to this stack, so it isn't attached while a session is
        // shown. Its key is whether the first block's end has been reached, so the key changes
        // when that does.
        return vstack(HorizontalAlignment::leading, 12, std::move(parts))
            .animation(design::Motion::swap(), model->idleCards())
            .task(withTask(model->firstBlockEnd() == FirstBlockEnd::ended, TaskPriority::userInitiated,
                           [model] { return popoverLoginItem(model); }));
    };
    auto running = [model](const SessionState& session) -> Node {
        // The notification question appears here as well as in the idle part, so it can be
        // answered during a block too. The slot decides for itself whether to draw anything.
        return vstack(HorizontalAlignment::leading, 12,
                      {view(ActiveSessionView{model->activeSessionViewState(session),
                                              [model](ActiveSessionView::ViewAction action) {
                                                  startModelTask(model, [action](MenuBarContentViewModel& m) {
                                                      return m.perform(action);
                                                  });
                                              }}),
                       view(NotificationAskSlot{model})})
            .animation(design::Motion::swap(), model->setup().showsNotificationAsk(model->minute()));
    };

    std::vector<Node> bottom;
    if (auto banner = model->updateBanner()) {
        bottom.push_back(
            design::updateBanner(*banner, [model](design::UpdateBanner::ViewAction action) { model->perform(action); })
                .transition(design::sectionTransition(reduceMotion))
                .id("update-banner"));
    }
    // Taken once per drawing and possibly empty, in which case the footer's action does nothing.
    const auto terminate = model->terminateAction();
    bottom.push_back(view(PopoverFooter{model->status(), [terminate](PopoverFooter::ViewAction) {
                                            if (terminate) terminate();
                                        }}));

    // The activation read is attached to the outermost stack, so switching between onboarding,
    // set-up and session inside it doesn't detach the task.
    return vstack(HorizontalAlignment::leading, 12,
                  {view(PopoverHeader{[model, openAppWindow](PopoverHeader::ViewAction) {
                       // The section is chosen before the window is opened, so the window comes up
                       // on the lists and not on the section shown last.
                       model->showSection(AppSection::lists);
                       openAppWindow();
                   }}),
                   divider(), view(LauncherContent{model, idle, running}), divider(),
                   vstack(HorizontalAlignment::leading, 12, std::move(bottom))
                       .animation(design::Motion::swap(), model->updateBanner())})
        .padding()
        .frame(Frame{.width = width, .alignment = Alignment::leading()})
        .animation(design::Motion::swap(), model->privateRelay())
        .task(withTask(0, TaskPriority::userInitiated, [model] { return popoverReads(model); }));
}

} // namespace mirelund::app
