// The values the popover's views show, computed from the model's state and the shared models on every read.

#include "AppFeature/MenuBar/MenuBarContentViewModel.h"

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "AppFeature/Intents/SiriPhrases.h"
#include "WidgetFeature/UnitsText.h"

#include <cmath>

namespace mirelund::app {

namespace {

using Kind = DaemonHealthState::Kind;

// Caps only the app rows that carry an icon. The names used for the offline text still come from
// all of the session's apps.
constexpr std::size_t kShownApps = 5;
// A schedules read that takes this long shows as unavailable until it ends.
constexpr double kScheduleReadTooLong = 10;

// At most the two largest units, abbreviated in the locale's way ("1h 30m", "1d 1h", "45s" in English); a unit
// of 0 between them still counts as one shown, so 1 d 0 h 5 m reads "1d".
[[nodiscard]] std::string abbreviatedLength(double seconds, std::string_view locale) {
    // These values must be turned away before the cast below, because converting NaN, infinity or
    // a number too large for long long is undefined behaviour.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e15) return "?";
    auto left = static_cast<long long>(std::floor(seconds));
    constexpr std::pair<long long, std::string_view> kUnits[] = {
        {86400, "day"}, {3600, "hour"}, {60, "minute"}, {1, "second"}};
    std::vector<widget::UnitsText::Count> counts;
    int shown = 0;
    // Each pass takes one unit and leaves the remainder to the next. With 5400 s, days give 0 and
    // are skipped, hours give 1 and leave 1800, minutes give 30, and both places are used. With
    // 90061 s, one day and one hour fill the places and the loop stops at the minutes.
    for (const auto& [size, unit] : kUnits) {
        const long long count = left / size;
        left %= size;
        // Leading zeros take no place, while a zero after a shown unit does. Seconds are exempt as
        // long as nothing is shown, so a length under one second yields a count of 0 seconds
        // instead of an empty list.
        if (count == 0 && (shown > 0 || size > 1)) {
            if (shown > 0) ++shown;
            continue;
        }
        if (shown >= 2) break;
        counts.push_back({count, unit});
        ++shown;
    }
    const auto text = widget::UnitsText::joined(counts, widget::UnitsText::Width::narrow, locale);
    return text.empty() ? "?" : text;
}

} // namespace

// A session held by the monitor settles the answer. Without one, the daemon's last health report
// can still say that a block is active, which covers the time before the session itself has been
// read.
bool MenuBarContentViewModel::isBlocked() const {
    mainQueueOnly_.check();
    if (monitor_->session()) return true;
    const auto& state = health_.get();
    return state.kind == Kind::ok && state.health->hasActiveSession;
}

// Judged anew on each call from the health state, this build, the blocked state and the current
// time; status(), content() and daemonTakesAStart() all rely on this one verdict.
DaemonHandover MenuBarContentViewModel::handover() const {
    mainQueueOnly_.check();
    return judgeHandover(health_.get(), appBuild_, isBlocked(), monitor_->handoverDueSince(), now());
}

// Both conditions must hold: no earlier start is still waiting for its answer, and the daemon is
// in step with this application. The set-up form, the extend control and the Siri tip share this
// gate.
bool MenuBarContentViewModel::daemonTakesAStart() const {
    mainQueueOnly_.check();
    return !monitor_->unansweredStart() && handover() == DaemonHandover::inStep;
}

ComponentStatus MenuBarContentViewModel::status() const {
    mainQueueOnly_.check();
    using Status = ComponentStatus;
    // Unfinished onboarding outranks whatever the health state says, so a leftover report cannot
    // show a component status before set-up is complete.
    if (!isOnboardingReady()) return Status::of(Status::Kind::notInstalled);
    const auto& state = health_.get();
    const auto judged = handover();
    switch (state.kind) {
    case Kind::unknown: return Status::of(Status::Kind::checking);
    case Kind::unreachable:
        // An unreachable daemon reads as an update in progress only when the handover is judged to
        // be finishing; otherwise the sentence kept with the health state is shown.
        if (judged == DaemonHandover::finishing) return Status::finishingUpdate(false);
        return Status::notResponding(state.sentence);
    case Kind::refused:
        // A refusal never shows as "not responding": it is either waiting for a restart or treated
        // as an update being finished.
        if (judged == DaemonHandover::restartNeeded) return Status::of(Status::Kind::restartToFinishUpdate);
        return Status::finishingUpdate(false);
    case Kind::ok: break;
    }
    // Only Kind::ok gets past the switch, so the health report can be read from here on. Being
    // unable to manage blocks is tested before the handover verdict and therefore hides it.
    if (!state.health->canManageBlock) return Status::of(Status::Kind::cannotManageBlocks);
    // True when the health report tells of an active session that the monitor does not hold, so
    // there is a block but no countdown to show for it.
    const bool blockingUnread = !monitor_->session() && isBlocked();
    switch (judged) {
    case DaemonHandover::finishing: return Status::finishingUpdate(false);
    case DaemonHandover::restartNeeded: return Status::of(Status::Kind::restartToFinishUpdate);
    case DaemonHandover::waitingForSession:
        // A missing countdown takes precedence over the waiting update here. With the session in
        // hand, the status says that the update finishes after it.
        return blockingUnread ? Status::of(Status::Kind::blockingWithoutCountdown) : Status::finishingUpdate(true);
    case DaemonHandover::inStep:
    case DaemonHandover::unknown:
        return Status::of(blockingUnread ? Status::Kind::blockingWithoutCountdown : Status::Kind::running);
    }
    return Status::of(Status::Kind::running);
}

// A session counts as stranded when the monitor still holds one although onboarding is not
// finished. Once onboarding is ready the same session is an ordinary running one and this is
// empty.
std::optional<SessionState> MenuBarContentViewModel::strandedSession() const {
    mainQueueOnly_.check();
    if (isOnboardingReady()) return std::nullopt;
    return monitor_->session();
}

// The time left is the held session's as of its last read, frozen: the monitor's own reckoning keeps running
// down while nothing counts the session, and would soon say nothing was left.
std::optional<StrandedNoticeView::ViewState> MenuBarContentViewModel::strandedNotice() const {
    mainQueueOnly_.check();
    const auto session = strandedSession();
    if (!session) return std::nullopt;
    const auto notice = monitor_->showsBreak() ? StrandedNotice::onBreak : StrandedNotice::blocked;
    StrandedNoticeView::ViewState state{
        std::string(strandedHeadline(notice)), std::string(strandedSymbol(notice)),
        strandedBody(notice, static_cast<int>(session->domains.size()), static_cast<int>(session->apps.size())),
        std::nullopt};
    // The monitor's figure only decides whether the sentence appears; the length comes from the
    // session's own fields. A total of 3600 s with 900 s consumed leaves 2700 s, shown as "45m" in
    // English. Clamping at 0 keeps an overrun from becoming negative and reading "?".
    if (monitor_->remaining()) {
        const double left = std::max(session->totalDuration - session->consumed, 0.0);
        state.lastKnown = "About " + abbreviatedLength(left, locale_) + " was left when Mirelund last checked.";
    }
    return state;
}

std::optional<BreakCutStatus> MenuBarContentViewModel::breakCut() const {
    mainQueueOnly_.check();
    const auto& state = health_.get();
    // The break cut is part of the health report, which is read only in the ok state; in the other
    // states the answer is absent, not a stale value.
    if (state.kind != Kind::ok) return std::nullopt;
    return state.health->breakCut;
}

// Lists with neither sites nor apps do not count, so having only empty lists is the same as having
// none.
bool MenuBarContentViewModel::hasListsToBlock() const {
    for (const auto& list : lists_->lists())
        if (!list.domains.empty() || !list.apps.empty()) return true;
    return false;
}

// Anything but a stored true counts as not having seen a block yet.
bool MenuBarContentViewModel::firstBlockCanShow() const { return hasSeenBlock_.get() != true && hasListsToBlock(); }

FilterCoverage MenuBarContentViewModel::filterCoverage() const {
    mainQueueOnly_.check();
    const auto& state = health_.get();
    const auto& phase = monitor_->phase();
    // Without a phase the session is taken as not on a break.
    const bool onBreak = phase && phase->isOnBreak();
    // A filter configuration of unknown is passed on as not being on, and health is handed over
    // only from the ok state.
    return app::filterCoverage(neighbours_.filter.configuration() == FilterConfiguration::on,
                               state.kind == Kind::ok ? state.health : std::nullopt, monitor_->session(), onBreak);
}

std::optional<CoverageChip> MenuBarContentViewModel::chip() const {
    mainQueueOnly_.check();
    const CoverageChip::Daemon daemon{isOnboardingReady(), strandedSession().has_value()};
    // Coverage comes from filterCoverage(), while the installer's step and the declined offer come
    // straight from the filter neighbour, so a change in either can change the chip.
    return CoverageChip::make(privateRelay_.get(), filterCoverage(), neighbours_.filter.step(),
                              neighbours_.filter.offerDeclined(), daemon);
}

std::optional<CoverageChipView::ViewState> MenuBarContentViewModel::coverageChip() const {
    mainQueueOnly_.check();
    auto shown = chip();
    if (!shown) return std::nullopt;
    const auto& toggle = chipToggle_.get();
    // A remembered toggle applies only to the very chip it was made on. When the chip changes, the
    // new one falls back to its own default, so collapsing one message does not hide the next.
    const bool expanded = toggle && toggle->chip == *shown ? toggle->isExpanded : shown->opensItself;
    return CoverageChipView::ViewState{std::move(*shown), expanded};
}

std::optional<std::string> MenuBarContentViewModel::appsWarning(const SessionState& session) const {
    if (session.apps.empty()) return std::nullopt;
    const auto& state = health_.get();
    // The pointer refers into the health state and stays null without an ok state or without a
    // filter report, which makes both tests below false.
    const FilterStatus* report = state.kind == Kind::ok && state.health->filter ? &*state.health->filter : nullptr;
    const bool failed = report != nullptr && report->report.outcome == FilterReport::Outcome::applyFailed;
    // The limit is inclusive: a report exactly staleAfter seconds old is still fresh.
    const bool fresh = report != nullptr && report->secondsSinceReport <= AppsCoverageRules::staleAfter;
    const bool isOn = neighbours_.filter.configuration() == FilterConfiguration::on;
    // Warning is the default, and only a filter that is on and has not failed to apply can lift
    // it. Such a filter warns when its report is missing or stale and at least two looks have
    // found it so: with one look counted nothing is shown, with two the line appears.
    bool warns = true;
    if (isOn && !failed) warns = !fresh && staleFilterLooks_.get() >= 2;
    if (!warns) return std::nullopt;
    return std::string(session.domains.empty() ? AppsCoverageRules::line : AppsCoverageRules::lineWithSites);
}

// Callers that need a time for the idle page take this rounded one, so their answers change at
// most once a minute as the clock advances.
Date MenuBarContentViewModel::minute() const {
    mainQueueOnly_.check();
    return MinuteRounding::roundedDownToMinute(now());
}

PopoverContent MenuBarContentViewModel::content() const {
    mainQueueOnly_.check();
    // The order of these tests sets the precedence: onboarding, then an update being finished,
    // then a running session, then set-up. A session held during unfinished onboarding is
    // therefore not shown as running; strandedSession() supplies it instead.
    if (!isOnboardingReady()) return PopoverContent::of(PopoverContent::Kind::onboarding);
    const auto kind = health_.get().kind;
    // Both kinds mean there is no usable health report. With an ok daemon the popover keeps its
    // normal body, even if the handover is finishing, and only status() tells of the update.
    if ((kind == Kind::unreachable || kind == Kind::refused) && handover() == DaemonHandover::finishing)
        return PopoverContent::of(PopoverContent::Kind::finishingUpdate);
    if (const auto& session = monitor_->session()) return PopoverContent::running(*session);
    return PopoverContent::of(PopoverContent::Kind::setup);
}

SessionSetupView::ViewState MenuBarContentViewModel::setupViewState(Date at,
                                                                    SessionSetupView::Placement placement) const {
    mainQueueOnly_.check();
    using State = SessionSetupView::ViewState;
    const bool gate = daemonTakesAStart();
    const auto& lists = lists_->lists();
    const bool inSheet = placement == SessionSetupView::Placement::sheet;
    // Starts as the empty page for the given placement and is replaced only if there is at least
    // one list, so the form is not built from an empty set.
    State::Content content = inSheet ? State::Content(State::SheetNoLists{}) : State::Content(State::NoLists{});
    if (!lists.empty()) {
        auto form = setup_->form(lists, at, gate);
        content = inSheet ? State::Content(State::SheetForm{std::move(form)})
                          : State::Content(State::FormContent{std::move(form)});
    }
    return {std::move(content), setup_->lastBlockError()};
}

// Gives the set only while the latest fetch is in the loaded state. During a new read or after a
// failed one it is empty; schedulesEmpty() and comingUp() turn to the schedule store for the last
// known set.
std::optional<ScheduleSet> MenuBarContentViewModel::loadedSchedules() const {
    const auto& fetch = scheduleFetch_.get();
    if (fetch.kind != ScheduleFetch::Kind::loaded) return std::nullopt;
    return fetch.set;
}

SessionLists MenuBarContentViewModel::sessionLists() const {
    mainQueueOnly_.check();
    const auto& session = monitor_->session();
    if (!session) return SessionLists::none();
    const auto loaded = loadedSchedules();
    // Schedules that are not loaded are passed as an empty vector, so the session is then resolved
    // from the draft and the lists alone.
    const std::vector<Schedule> schedules = loaded ? loaded->schedules : std::vector<Schedule>{};
    return SessionLists::resolve(*session, setup_->draft().listIDs, schedules, lists_->lists());
}

ActiveSessionView::ViewState MenuBarContentViewModel::activeSessionViewState(const SessionState& session) const {
    mainQueueOnly_.check();
    const auto lists = sessionLists();
    const auto loaded = loadedSchedules();
    const auto clockTime = [this](Date date) { return ClockTime::text(date, locale_, readerCalendar_); };
    ActiveSessionView::ViewState state(session, monitor_->remaining(), monitor_->consumed(), lists, now(), clockTime,
                                       breakCut());
    // The extend state uses the same lists and schedules as the rest of the view, and the same
    // gate as a new start.
    state.extend = running_->extend(session, lists, daemonTakesAStart(), loaded);
    // With eight apps only the first five get a row and an icon lookup.
    for (std::size_t i = 0; i < session.apps.size() && i < kShownApps; ++i)
        state.apps.push_back(AppRow{session.apps[i], appIdentity_.icon(session.apps[i].bundleID)});
    state.appsWarning = appsWarning(session);
    // The warning and the offline text exclude each other: the text would say the apps are offline
    // while the warning puts that in doubt. The names cover all apps, although the rows stop at
    // kShownApps.
    if (!state.appsWarning) {
        std::vector<std::string> names;
        for (const auto& rule : session.apps) names.push_back(rule.name);
        state.appsOffline = AppsOffline::make(names, state.apps, state.isOnBreak, state.endsAt, state.resumesAt);
    }
    return state;
}

std::optional<design::UpdateBanner::ViewState> MenuBarContentViewModel::updateBanner() const {
    mainQueueOnly_.check();
    const auto waiting = neighbours_.updates.waiting();
    if (!waiting) return std::nullopt;
    static constexpr const char* kAfterSession = "You can update when this session ends";
    design::UpdateBanner::ViewState state;
    state.title = waiting->headline;
    state.announces = neighbours_.updates.announces();
    // An update that can be shown gets a button. One that cannot gets no button, and the reason
    // stands both in the detail and in the help text.
    if (waiting->canShow) {
        state.button = "Update\u2026";
        state.help = "Show the update";
    } else {
        state.detail = kAfterSession;
        state.help = kAfterSession;
    }
    return state;
}

std::optional<SiriTipState> MenuBarContentViewModel::siriTip() const {
    mainQueueOnly_.check();
    if (!siriIsOffered_) return std::nullopt;
    // The tip belongs to the set-up page alone, so the tests run from the page's kind down to the
    // cards that would compete with it.
    if (content().kind != PopoverContent::Kind::setup) return std::nullopt;
    if (!daemonTakesAStart() || siriTipClosed_.get()) return std::nullopt;
    // The notification question and the end card of the first block each take the place of the
    // tip, so at most one of them asks for attention beside it being absent.
    if (setup_->showsNotificationAsk(minute())) return std::nullopt;
    if (idleCards().firstBlockEnd) return std::nullopt;
    auto phrases = neighbours_.siriPhrases(lists_->lists());
    // Absent phrases mean no tip at all, whereas absent commands only leave the command list
    // empty.
    if (!phrases) return std::nullopt;
    return SiriTipState{std::move(*phrases),
                        SiriPhrases::tipCommands(lists_->lists()).value_or(std::vector<std::string>{})};
}

// siriTip() reads these cards, so nothing here may depend on siriTip(), or the two would call each
// other without end.
IdleCards MenuBarContentViewModel::idleCards() const {
    mainQueueOnly_.check();
    return {setup_->showsNotificationAsk(minute()),
            neighbours_.endCardShows(firstBlockEnd(), schedulesEmpty(), neighbours_.loginItem.isOn())};
}

// Three answers are possible: true, false, and absent when no schedules are known yet. The loaded
// fetch is asked first, then the store's last set, so a failed read does not turn a known answer
// into an unknown one.
std::optional<bool> MenuBarContentViewModel::schedulesEmpty() const {
    mainQueueOnly_.check();
    if (const auto loaded = loadedSchedules()) return loaded->schedules.empty();
    if (const auto& last = scheduleStore_->last()) return last->schedules.empty();
    return std::nullopt;
}

UpcomingSchedule MenuBarContentViewModel::upcoming(Date at) const {
    mainQueueOnly_.check();
    using Upcoming = UpcomingSchedule::Kind;
    // Nothing upcoming is shown during onboarding or while a session is held, whatever the fetch
    // says.
    if (!isOnboardingReady() || monitor_->session()) return {};
    const auto& fetch = scheduleFetch_.get();
    switch (fetch.kind) {
    case ScheduleFetch::Kind::notAsked: return {Upcoming::checking};
    case ScheduleFetch::Kind::unavailable: return {Upcoming::unavailable};
    case ScheduleFetch::Kind::checking:
        // Measured from the start of the read: after 9 s it still shows as checking, from 10 s on
        // as unavailable. The fetch itself is not changed, so a late result still replaces this.
        return {at - fetch.since >= kScheduleReadTooLong ? Upcoming::unavailable : Upcoming::checking};
    case ScheduleFetch::Kind::loaded:
        // Quarantine must be tested before the set is used, because such a fetch is loaded but
        // shows as unreadable instead of giving a next schedule.
        if (fetch.quarantined) return {Upcoming::unreadable};
        return UpcomingSchedule::next(fetch.set->schedules, at, scheduleCalendar_);
    }
    return {};
}

ComingUpView::ViewState MenuBarContentViewModel::comingUp(Date at) const {
    mainQueueOnly_.check();
    const auto& fetch = scheduleFetch_.get();
    // A quarantined set counts as unavailable here, where upcoming() tells the two apart.
    const bool unavailable = fetch.kind == ScheduleFetch::Kind::unavailable ||
                             (fetch.kind == ScheduleFetch::Kind::loaded && fetch.quarantined);
    std::optional<std::vector<Schedule>> schedules;
    // The last known schedules are passed along even when the current read is unavailable, so the
    // view receives both facts; they are absent only if the store has no last set.
    if (const auto& last = scheduleStore_->last()) schedules = last->schedules;
    return ComingUpView::ViewState(schedules, unavailable, at, scheduleCalendar_, readerCalendar_, locale_);
}

} // namespace mirelund::app
