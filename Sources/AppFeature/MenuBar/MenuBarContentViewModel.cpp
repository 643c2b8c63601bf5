/*
 * Feeds the popover's state from the daemon and routes presses to the model that handles them. A
 * read begins with the quick local statuses, then goes in a fixed order through first-run flags,
 * notification permission, daemon health, session, schedules and filter, and ends by moving the
 * first block's end state on. The order matters because later steps use what earlier ones stored:
 * the schedules step looks at the health, and the last step at the session and the schedules.
 * Callbacks handed to longer-lived helpers hold the model weakly, while its coroutines hold it
 * strongly across their suspensions.
 */
#include "AppFeature/MenuBar/MenuBarContentViewModel.h"

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Schedules/ScheduleSync.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/AppDependencies.h"
#include "DaemonClient/ScheduleCalendar.h"
#include "DaemonClient/TimeSourceKey.h"
#include "Platform/Runtime/Cancellation.h"

#include <exception>

namespace mirelund::app {

namespace {

// The set-up form's filter question, as the installer answers it.
[[nodiscard]] FilterTurnOn turnOn(const PopoverFilter& filter) {
    // Captures a copy of the filter, so the returned closures do not depend on the reference
    // passed in. The step is worked out again on each call, not frozen when the form is built.
    auto stepOf = [filter] {
        using Case = FilterStep::Case;
        using TurnOnStep = FilterTurnOn::Step;
        // Taken once, so that the case and the text below come from the same reading.
        const auto step = filter.step();
        FilterTurnOn::State state;
        // There is no default branch: a case added to FilterStep without a line here would leave
        // the state's initial step in place.
        switch (step.is) {
        case Case::failed: state.step = TurnOnStep::failed; break;
        case Case::unknown: state.step = TurnOnStep::unknown; break;
        case Case::notSetUp: state.step = TurnOnStep::notSetUp; break;
        case Case::working: state.step = TurnOnStep::working; break;
        case Case::removing: state.step = TurnOnStep::removing; break;
        case Case::allowExtension: state.step = TurnOnStep::allowExtension; break;
        case Case::turnOn: state.step = TurnOnStep::turnOn; break;
        case Case::restart: state.step = TurnOnStep::restart; break;
        case Case::restartToUpdate: state.step = TurnOnStep::restartToUpdate; break;
        case Case::on: state.step = TurnOnStep::on; break;
        }
        state.failure = step.text;
        // Any configuration other than `on` counts as off here; the error beside it is passed
        // separately.
        state.configurationIsOn = filter.configuration() == FilterConfiguration::on;
        state.configurationError = filter.configurationError();
        return state;
    };
    return {
        .state = stepOf,
        .readConfiguration = filter.readConfiguration,
        .readExtension = filter.readExtension,
        .askForUpdateIfNeeded = filter.askForUpdateIfNeeded,
        .turnOn = [filter] { filter.perform(FilterStep::Action::of(FilterStep::Action::Case::turnOn)); },
        .awaitRequest = filter.awaitRequest,
    };
}

// Whether a cancellation ended the awaited work; anything else passes on.
template <class T>
boost::asio::awaitable<std::optional<T>> unlessCancelled(boost::asio::awaitable<T> work) {
    // An empty result means cancelled and nothing else, so callers can return at once without
    // writing state. Other exceptions are thrown on with their original type.
    try {
        co_return co_await std::move(work);
    } catch (...) {
        if (!platform::isCancellation(std::current_exception())) throw;
    }
    co_return std::nullopt;
}

} // namespace

MenuBarContentViewModel::MenuBarContentViewModel(const platform::DependencyValues& values, Surroundings surroundings)
    : daemon_(values[daemonSession]), daemonSchedules_(values[app::daemonSchedules]),
      application_(values[app::application]), relay_(values[app::privateRelay]),
      scheduleCalendar_(values[app::scheduleCalendar].calendar()),
      date_([time = values[timeSource]] { return time->wallClock(); }), appBuild_(values[appBuild]),
      main_(values.main()), lists_(values[blocklists]), appIdentity_(values[appIdentity]),
      monitor_(values[sessionMonitor]), scheduleStore_(values[scheduleStore]), neighbours_(values[popoverNeighbours]),
      siriIsOffered_(values[siriIsOffered]), locale_(std::move(surroundings.locale)),
      readerCalendar_(Calendar::current().withLocale(locale_)), shared_(surroundings.shared),
      hasSeenBlock_(shared_, app::hasSeenBlock), firstBlockDue_(shared_, app::firstBlockDue),
      tourDue_(shared_, app::tourDue), firstBlockEnd_(shared_, firstBlockEndPreference),
      siriTipClosed_(shared_, app::siriTipClosed), actions_(values.main(), values[appEnvironment].logger("popover")) {
    // Built in the body, not in the initialiser list: members are initialised in declaration
    // order, and `shared_` is declared after `setup_`, so it would not be bound yet. The lists
    // closure holds the store itself, not this model.
    setup_ = std::make_unique<SessionSetupModel>(SessionSetupModel::Settings{
        .shared = shared_,
        .lists = [lists = lists_] { return lists->lists(); },
        .daemon = daemon_,
        .monitor = monitor_,
        .date = date_,
        .appBuild = appBuild_,
        .filter = turnOn(neighbours_.filter),
        .notifications = values[userNotifications],
        .locale = locale_,
        .calendar = readerCalendar_,
    });
    running_ = std::make_unique<ActiveSessionModel>(ActiveSessionModel::Settings{
        .monitor = monitor_,
        .daemon = daemon_,
        .date = date_,
        .locale = locale_,
        .readerCalendar = readerCalendar_,
        .scheduleCalendar = scheduleCalendar_,
    });
    followUp_ = std::make_shared<HandoverFollowUp>();
}

// The preference holds text, which the free function of the same name turns into a state; `app::`
// is needed because this member hides it.
std::optional<FirstBlockEnd> MenuBarContentViewModel::firstBlockEnd() const {
    mainQueueOnly_.check();
    return app::firstBlockEnd(firstBlockEnd_.get());
}

void MenuBarContentViewModel::setFirstBlockEnd(FirstBlockEnd end) {
    firstBlockEnd_.set(std::string(firstBlockEndText(end)));
}

void MenuBarContentViewModel::showSection(AppSection section) const {
    mainQueueOnly_.check();
    platform::Shared(shared_, appSection).set(section);
}

Date MenuBarContentViewModel::now() const { return date_(); }

boost::asio::awaitable<void> MenuBarContentViewModel::untilTheNextMinute(Date minute) const {
    mainQueueOnly_.check();
    // `minute` is the minute being shown. With 12:00:00 shown at 12:00:42.5 the wait is 17.5
    // seconds. If the clock has already passed 12:01:00 the difference is zero or negative, and
    // the floor of half a second keeps a redraw loop from spinning.
    const double wait = std::max((minute + 60) - now(), 0.5);
    co_await main_.sleep(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(wait)));
}

// Reads.

boost::asio::awaitable<void> MenuBarContentViewModel::observeActivation() {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    refresh();
    co_await readAfterTheStatus();
    auto activations = application_.activations();
    // The read is awaited inside the loop, so reads started here do not overlap each other. The
    // loop also ends when the stream yields nothing more.
    while (auto activation = co_await activations.next()) {
        refresh();
        co_await readAfterTheStatus();
    }
}

void MenuBarContentViewModel::refresh() {
    mainQueueOnly_.check();
    privateRelay_.set(relay_.status());
    neighbours_.onboarding.refresh();
}

boost::asio::awaitable<void> MenuBarContentViewModel::readAfterTheStatus() {
    auto self = shared_from_this();
    // Used for the first-run decisions below, before the first suspension. The later steps ask
    // again, since onboarding can change while they wait.
    const bool ready = isOnboardingReady();
    const bool tourIsDue = tourDue_.get() == true;
    // Tests whether a value is stored, not whether it is true, so a stored false is left alone.
    // With the component ready and no tour due, a first read stores true here and `done` below;
    // with a tour due it stores false and `waiting`.
    if (!hasSeenBlock_.get()) hasSeenBlock_.set(ready && !tourIsDue);
    if (!firstBlockEnd()) setFirstBlockEnd(ready && !tourIsDue ? FirstBlockEnd::done : FirstBlockEnd::waiting);
    // The callback may outlive the model, so it holds it weakly and answers false once the model
    // has gone.
    neighbours_.setupRead(ready, [weak = weak_from_this()] {
        auto model = weak.lock();
        return model && model->firstBlockCanShow();
    });
    if (ready && firstBlockDue_.get() == true && !hasListsToBlock()) firstBlockDue_.set(false);
    co_await setup_->readNotificationPermission();
    // Must come before the schedules are read: whether their file is quarantined is taken from the
    // health stored here.
    co_await checkHealth();
    const auto read = co_await refreshSession();
    co_await refreshSchedules();
    co_await neighbours_.filter.readConfiguration();
    co_await neighbours_.filter.readExtension();
    co_await neighbours_.filter.askForUpdateIfNeeded();
    // Comes last because the schedules read can set `hasSeenBlock_` and supplies what decides
    // whether schedules exist.
    endFirstBlockIfOver(read);
}

SessionCalls MenuBarContentViewModel::calls() const {
    return SessionCalls::popover(daemon_, monitor_, appBuild_, date_,
                                 StartedListsPreference(shared_, startedListsPreference));
}

boost::asio::awaitable<void> MenuBarContentViewModel::checkHealth() {
    auto self = shared_from_this();
    co_await neighbours_.filter.readConfiguration();
    // Resetting the health also makes `scheduleFileQuarantined()` false, so nothing learned from
    // an earlier connection lingers.
    if (!isOnboardingReady()) {
        health_.set(DaemonHealthState{});
        co_await daemon_.disconnect();
        co_return;
    }
    const auto calls = this->calls();
    auto read = co_await unlessCancelled(calls.readHealth());
    // A cancelled read keeps the previous health and stale count and plans no follow-up.
    if (!read) co_return;
    health_.set(*read);
    const bool fresh = read->kind == DaemonHealthState::Kind::ok && read->health->filter &&
                       read->health->filter->secondsSinceReport <= AppsCoverageRules::staleAfter;
    // Counts looks in a row without a fresh report: stale, unreachable, fresh gives 1, 2, 0. A
    // failed read counts too, because `fresh` requires an `ok` answer. A report exactly
    // `staleAfter` old is still fresh.
    staleFilterLooks_.set(fresh ? 0 : staleFilterLooks_.get() + 1);
    switch (read->kind) {
    case DaemonHealthState::Kind::ok:
        calls.daemonReported(*read->health);
        co_await calls.daemonAnswered();
        break;
    case DaemonHealthState::Kind::refused: calls.daemonRefused(); break;
    // The monitor is told nothing in these cases, unlike a refusal.
    case DaemonHealthState::Kind::unreachable:
    case DaemonHealthState::Kind::unknown: break;
    }
    // What the views draw from the health also rests on the monitor, which the report above may have moved.
    health_.notify();
    // A waiting look does not keep the model alive; once it runs, the locked pointer holds the
    // model to its end. Its health check comes back to this function and plans again, which is how
    // looks can follow one another.
    const HandoverFollowUp::Refresh look = [weak = weak_from_this()]() -> boost::asio::awaitable<void> {
        auto model = weak.lock();
        if (!model) co_return;
        (void)co_await model->refreshSession();
        co_await model->checkHealth();
        co_await model->refreshSchedules();
    };
    // Reached after each read that was not cancelled, successful ones included, so the follow-up
    // also learns that the daemon answers again. The sleep closure refers to the task queue, not
    // to the model.
    followUp_->plan(
        read->kind != DaemonHealthState::Kind::ok, monitor_->handoverDueSince(), now(),
        [&main = main_](platform::Duration delay) { return main.sleep(delay); }, look, main_.executor());
}

boost::asio::awaitable<SessionRead> MenuBarContentViewModel::refreshSession() {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    const bool ready = isOnboardingReady();
    // The monitor is told in both cases, before any return, so it also learns when the component
    // is no longer ready.
    monitor_->noteComponent(ready);
    if (!ready) co_return SessionRead{};
    co_return co_await monitor_->refresh();
}

bool MenuBarContentViewModel::scheduleFileQuarantined() const {
    const auto& state = health_.get();
    return state.kind == DaemonHealthState::Kind::ok && state.health->scheduleFailure.has_value();
}

boost::asio::awaitable<void> MenuBarContentViewModel::refreshSchedules() {
    auto self = shared_from_this();
    if (!isOnboardingReady()) co_return;
    scheduleFetch_.set(ScheduleFetch::checking(now()));
    auto answer = co_await unlessCancelled(daemonSchedules_.schedules());
    // Two layers: the outer one is empty when the read was cancelled, the inner one when no
    // schedules could be had. Only the latter marks the fetch unavailable and clears the store's
    // set.
    if (!answer) co_return;
    if (!*answer) {
        scheduleFetch_.set(ScheduleFetch::unavailable());
        scheduleStore_->loaded(std::nullopt);
        co_return;
    }
    const bool quarantined = scheduleFileQuarantined();
    // Must be worked out before the set is moved into the store below; the fetch state takes its
    // own copy first for the same reason.
    const bool ranABlock = hasRunABlock(**answer);
    scheduleFetch_.set(ScheduleFetch::loaded(**answer, quarantined));
    // A quarantined file gives the store no set at all, so an answer made without that file is not
    // taken for the person's real schedules.
    scheduleStore_->loaded(quarantined ? std::nullopt : std::optional(std::move(**answer)));
    if (ranABlock && hasSeenBlock_.get() != true) hasSeenBlock_.set(true);
}

boost::asio::awaitable<void> MenuBarContentViewModel::settleAfterStart() {
    auto self = shared_from_this();
    co_await checkHealth();
    // The session is read again only if the monitor still has a start without an answer after the
    // health check.
    if (monitor_->unansweredStart()) (void)co_await refreshSession();
}

SessionSetupModel::AfterStart MenuBarContentViewModel::afterStart() {
    return [weak = weak_from_this()]() -> boost::asio::awaitable<void> {
        if (auto model = weak.lock()) co_await model->settleAfterStart();
    };
}

boost::asio::awaitable<void> MenuBarContentViewModel::observeResignations() {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    auto resignations = application_.resignations();
    while (auto resignation = co_await resignations.next()) {
        setup_->appResigned();
        running_->appResigned();
    }
}

boost::asio::awaitable<void> MenuBarContentViewModel::observeLoginItem() {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    // Checked once: if the state becomes `ended` later, this task has already finished and has to
    // be started again.
    if (firstBlockEnd() == FirstBlockEnd::ended) co_await neighbours_.loginItem.observeStatus();
}

void MenuBarContentViewModel::endFirstBlockIfOver(const SessionRead& read) {
    // Both the read and the monitor must show no session, because a block may have begun while the
    // steps after that read were waiting.
    if (firstBlockEnd() == FirstBlockEnd::waiting && hasSeenBlock_.get() == true &&
        read.kind == SessionRead::Kind::none && !monitor_->session()) {
        setFirstBlockEnd(FirstBlockEnd::ended);
    }
    if (firstBlockEnd() != FirstBlockEnd::ended) return;
    neighbours_.loginItem.clearFailure();
    neighbours_.loginItem.readStatus();
    // One call can go from `waiting` through `ended` to `done`. Unknown schedules compare unequal
    // to false, so the card stays until they are known to exist and the login item is on.
    if (schedulesEmpty() == false && neighbours_.loginItem.isOn()) setFirstBlockEnd(FirstBlockEnd::done);
}

// Actions.

boost::asio::awaitable<void> MenuBarContentViewModel::perform(SessionSetupView::ViewAction action) {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    // Cancelling closes the sheet and drops its open question here, and the action still goes on
    // to the set-up model. The pointer into `action` is not used after the move.
    if (const auto* tap = std::get_if<SessionSetupView::Tap>(&action);
        tap && *tap == SessionSetupView::Tap::sheetCancelTapped) {
        isNewBlockShown_.set(false);
        setup_->appResigned();
    }
    co_await setup_->perform(std::move(action), daemonTakesAStart(), afterStart());
}

boost::asio::awaitable<void> MenuBarContentViewModel::perform(ActiveSessionView::ViewAction action) {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    if (std::holds_alternative<ActiveSessionView::TurnOnFilterTapped>(action)) {
        // The filter is read afresh so that the step reflects the system now. What is performed is
        // whatever that step offers, which need not be turning on; if it offers nothing, the press
        // does nothing.
        co_await neighbours_.filter.readConfiguration();
        co_await neighbours_.filter.readExtension();
        co_await neighbours_.filter.askForUpdateIfNeeded();
        if (auto offered = neighbours_.filter.step().action()) neighbours_.filter.perform(*offered);
        co_return;
    }
    co_await running_->perform(std::move(action), daemonTakesAStart());
}

void MenuBarContentViewModel::perform(CoverageChipView::ViewAction action) {
    mainQueueOnly_.check();
    if (const auto* tapped = std::get_if<CoverageChipView::ActionTapped>(&action))
        return neighbours_.filter.perform(tapped->action);
    if (std::holds_alternative<CoverageChipView::DeclineTapped>(action)) return neighbours_.filter.declineOffer();
    // Any further alternative of the action needs its own branch above this line, since `std::get`
    // throws on a different one.
    const bool expanded = std::get<CoverageChipView::ExpandedChanged>(action).isExpanded;
    // The toggle is stored together with the chip it was made on; with no chip to show, the
    // earlier toggle is forgotten.
    if (auto shown = chip()) chipToggle_.set(CoverageChipView::ViewState::Toggle{std::move(*shown), expanded});
    else chipToggle_.set(std::nullopt);
}

void MenuBarContentViewModel::perform(design::UpdateBanner::ViewAction action) {
    mainQueueOnly_.check();
    if (action == design::UpdateBanner::ViewAction::announced) return neighbours_.updates.bannerAnnounced();
    // A press while the update waits for a session to end starts no check.
    if (!neighbours_.updates.waitsForSession()) neighbours_.updates.checkForUpdates();
}

boost::asio::awaitable<void> MenuBarContentViewModel::perform(NotificationAskCard::ViewAction action) {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    co_await setup_->perform(action);
}

boost::asio::awaitable<void> MenuBarContentViewModel::installTapped() {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    neighbours_.onboarding.install();
    co_await readAfterTheStatus();
}

void MenuBarContentViewModel::openLoginItemsTapped() {
    mainQueueOnly_.check();
    neighbours_.onboarding.openLoginItemsSettings();
}

void MenuBarContentViewModel::addScheduleTapped() {
    mainQueueOnly_.check();
    showSection(AppSection::schedules);
}

void MenuBarContentViewModel::firstBlockDoneTapped() {
    mainQueueOnly_.check();
    setFirstBlockEnd(FirstBlockEnd::done);
}

boost::asio::awaitable<void> MenuBarContentViewModel::lastSetupTapped() {
    mainQueueOnly_.check();
    auto self = shared_from_this();
    isNewBlockShown_.set(true);
    // The sheet is already open at this point, so when the form cannot start, the person is left
    // with it to complete.
    if (setup_->canStart(daemonTakesAStart()))
        co_await perform(SessionSetupView::ViewAction(SessionSetupView::Tap::startTapped));
}

void MenuBarContentViewModel::sessionChanged() {
    mainQueueOnly_.check();
    // Acts only when a session exists: one started from anywhere closes the sheet, while a
    // session's end leaves an open sheet alone.
    if (!monitor_->session()) return;
    isNewBlockShown_.set(false);
    setup_->appResigned();
}

} // namespace mirelund::app
