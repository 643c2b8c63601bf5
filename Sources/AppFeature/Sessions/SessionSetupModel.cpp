/*
 * Turns taps into changes of the stored draft, and the draft, the lists and a few flags into what
 * the setup form shows. Methods read the draft back from the shared preferences and store a change
 * as a whole draft. A start runs from the tap through the confirmation to the daemon. When the
 * daemon replies that the filter is needed, `control` shows that question, and the answer either
 * starts with sites only or turns the filter on and starts again. Taps can arrive while a
 * coroutine waits, so the flags are read again afterwards.
 */
#include "AppFeature/Sessions/SessionSetupModel.h"

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "DaemonClient/SessionCalls.h"
#include "Platform/Preferences/Shared.h"

#include <algorithm>
#include <chrono>

// GCC 12 misreads Asio's coroutine frames, allocated by its own operator new and freed by it, as mismatched
// once a start's awaited frames are inlined into it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace mirelund::app {
namespace {

using platform::Shared;
using Tap = SessionSetupView::Tap;

[[nodiscard]] std::string contentsOf(const SessionDraft& draft, std::span<const Blocklist> lists) {
    return Blocklist::contents(static_cast<long>(draft.domains(lists).size()),
                               static_cast<long>(draft.apps(lists).size()));
}

} // namespace

SessionSetupModel::SessionSetupModel(Settings settings) : settings_(std::move(settings)) {}

// Read afresh on each call, so two calls can differ once something was stored between them.
// Methods that need one consistent view keep the result in a local.
SessionDraft SessionSetupModel::draft() const {
    mainQueueOnly_.check();
    auto& shared = settings_.shared;
    return SessionDraft::kept(Shared(shared, selectedListIDs).get(), Shared(shared, selectedListID).get(),
                              Shared(shared, selectedDuration).get(), Shared(shared, selectedBreaks).get());
}

// Stores what the draft holds, so anything `kept` dropped while reading, such as a malformed
// identifier or an unknown break key, disappears from the preferences here. The legacy identifier
// needs no update, because it is not read once "selectedListIDs" is present.
void SessionSetupModel::setDraft(const SessionDraft& draft) {
    mainQueueOnly_.check();
    auto& shared = settings_.shared;
    std::vector<std::string> ids;
    for (const auto& id : draft.listIDs) ids.push_back(id.text());
    // Sorted as text, so the same choice is stored as the same array whatever order the set keeps.
    std::ranges::sort(ids);
    Shared(shared, selectedListIDs).set(std::move(ids));
    Shared(shared, selectedDuration).set(draft.duration);
    Shared(shared, selectedBreaks)
        .set(draft.breaks ? std::optional(SessionDraft::breakKey(*draft.breaks)) : std::nullopt);
}

// A stored but empty array still counts as a choice, so a user who switched every chip off is not
// treated as new. A legacy identifier counts only if it parses.
bool SessionSetupModel::hasNeverChosen() const {
    auto& shared = settings_.shared;
    return !Shared(shared, selectedListIDs).get() && !Uuid::parse(Shared(shared, selectedListID).get());
}

void SessionSetupModel::reconcileSelection() {
    mainQueueOnly_.check();
    auto current = draft();
    // No value means the choice stands, and then nothing is written. An empty set is a value, and
    // is stored.
    if (auto ids = current.reconciledListIDs(hasNeverChosen(), settings_.lists())) {
        current.listIDs = std::move(*ids);
        setDraft(current);
    }
}

bool SessionSetupModel::canStart(bool daemonTakesAStart) const {
    mainQueueOnly_.check();
    return draft().canStart(settings_.lists()) && daemonTakesAStart;
}

// `daemonTakesAStart` is the caller's answer at the time of the tap and is not refreshed during
// the waits below. The last branch takes whatever is left to be a `Tap`: `std::get` throws if a
// new kind of action is added without a branch of its own.
boost::asio::awaitable<void> SessionSetupModel::perform(SessionSetupView::ViewAction action, bool daemonTakesAStart,
                                                        AfterStart afterStart) {
    mainQueueOnly_.check();
    if (const auto* chip = std::get_if<SessionSetupView::ListChipTapped>(&action)) {
        auto changed = draft();
        // `erase` returns how many it removed, so 0 means the list was not chosen and is added
        // instead.
        if (!changed.listIDs.erase(chip->id)) changed.listIDs.insert(chip->id);
        setDraft(changed);
    } else if (const auto* length = std::get_if<SessionSetupView::DurationChipTapped>(&action)) {
        auto changed = draft();
        changed.duration = length->duration;
        setDraft(changed);
        isChangingDuration_.set(false);
    } else if (const auto* pattern = std::get_if<SessionSetupView::BreakChipTapped>(&action)) {
        auto changed = draft();
        changed.breaks = pattern->pattern;
        setDraft(changed);
    } else if (const auto* custom = std::get_if<SessionSetupView::CustomTimeChanged>(&action)) {
        // The minutes are kept twice: as typed for the editor, and limited for the draft. 90 is
        // stored as 90 and as 5,400 s, while 0 would become 60 s in the draft.
        const int minutes = SessionDraft::minutes(custom->date, settings_.calendar);
        Shared(settings_.shared, customMinutes).set(minutes);
        auto changed = draft();
        changed.duration = SessionDraft::clampMinutes(minutes);
        setDraft(changed);
    } else {
        switch (std::get<Tap>(action)) {
        case Tap::listsChanged: reconcileSelection(); break;
        case Tap::changeDurationTapped:
            isChangingDuration_.set(!isChangingDuration_.get());
            // Only opening the editor fills it, from the current length cut to whole minutes:
            // 1,800 s gives 30, and 5,430 s gives 90. Otherwise it would open on the minutes last
            // typed there, even after a preset was picked.
            if (isChangingDuration_.get())
                Shared(settings_.shared, customMinutes).set(static_cast<int>(draft().duration / 60));
            break;
        case Tap::startTapped: isConfirming_.set(true); break;
        // Clearing the two filter flags also stops a turn-on still waiting in
        // `turnOnFilterTapped`, which checks both before it starts a session.
        case Tap::cancelTapped:
            isConfirming_.set(false);
            needsFilter_.set(false);
            filterPressed_.set(false);
            break;
        case Tap::startBlockingTapped: co_await startBlockingTapped(daemonTakesAStart, std::move(afterStart)); break;
        case Tap::sitesOnlyTapped: co_await sitesOnlyTapped(daemonTakesAStart, std::move(afterStart)); break;
        case Tap::turnOnFilterTapped: co_await turnOnFilterTapped(daemonTakesAStart, std::move(afterStart)); break;
        case Tap::sheetCancelTapped: break; // the popover's model closed the sheet and called appResigned()
        }
    }
}

// The confirmation closes whatever happens next. A start already under way, or a daemon that takes
// none, ends the tap without an error.
boost::asio::awaitable<void> SessionSetupModel::startBlockingTapped(bool daemonTakesAStart, AfterStart afterStart) {
    mainQueueOnly_.check();
    isConfirming_.set(false);
    if (isBlocking_.get() || !daemonTakesAStart) co_return;
    const auto lists = settings_.lists();
    const auto current = draft();
    if (current.canStart(lists)) {
        co_await start(current.apps(lists), std::move(afterStart));
        co_return;
    }
    // `canStart` and `problem` are asked separately, so a refusal that comes without a sentence
    // gets this general one.
    blockError_.set(current.problem(lists).value_or("Pick a list with at least one site."));
}

// The common path of the three ways to start. `apps` is passed in so that a sites-only start can
// pass none, while the rest comes from the draft as it stands now. Callers must check
// `isBlocking_` first. It is set here before the first wait, so a tap during the call finds it set
// and can't begin a second start.
boost::asio::awaitable<void> SessionSetupModel::start(std::vector<AppRule> apps, AfterStart afterStart) {
    isBlocking_.set(true);
    blockError_.set(std::nullopt);
    const auto lists = settings_.lists();
    const auto current = draft();
    std::vector<Uuid> listIDs;
    for (const auto& list : current.lists(lists)) listIDs.push_back(list.id);
    const auto calls = SessionCalls::popover(settings_.daemon, settings_.monitor, settings_.appBuild, settings_.date,
                                             Shared(settings_.shared, startedListsPreference));
    // Sends the breaks in force, not the chosen pattern: one that doesn't fit the length goes out
    // as no breaks, matching `plannedBreaks` in the confirmation.
    const auto reply = co_await calls.start(current.domains(lists), current.duration, current.breaksInForce(),
                                            std::move(apps), std::move(listIDs));
    // A cancelled start reports nothing: the filter question stays as it was and `afterStart` does
    // not run.
    if (reply.kind == StartReply::Kind::cancelled) {
        isBlocking_.set(false);
        co_return;
    }
    // The outcome is recorded and `isBlocking_` released before `afterStart` runs, so whatever
    // that reads sees a finished start.
    needsFilter_.set(reply.kind == StartReply::Kind::filterNeeded);
    blockError_.set(sentence(reply));
    isBlocking_.set(false);
    co_await afterStart();
    // Asking about notifications is due only after a start that is confirmed with a session, and
    // only if the user wants to hear when sessions end.
    if (reply.kind == StartReply::Kind::started && reply.session &&
        Shared(settings_.shared, notifiesWhenSessionEnds).get())
        co_await notificationAskIsDue(NotificationAsk::afterStart);
}

// The kinds without a sentence are covered elsewhere: `lastBlockError` words an unanswered start
// from the monitor, `control` shows the filter question, and `start` returns before this on a
// cancel.
std::optional<std::string> SessionSetupModel::sentence(const StartReply& reply) {
    switch (reply.kind) {
    case StartReply::Kind::failed:
    case StartReply::Kind::unconfirmed: return reply.sentence;
    case StartReply::Kind::refused: return "The background component running is from another version of Mirelund.";
    case StartReply::Kind::started:
    case StartReply::Kind::unanswered:
    case StartReply::Kind::filterNeeded:
    case StartReply::Kind::cancelled: break;
    }
    return std::nullopt;
}

boost::asio::awaitable<void> SessionSetupModel::sitesOnlyTapped(bool daemonTakesAStart, AfterStart afterStart) {
    // The question may have been withdrawn before the tap arrived, and a late answer must not
    // start anything.
    if (!needsFilter_.get()) co_return;
    needsFilter_.set(false);
    // With both flags cleared, a turn-on still waiting gives up, so the session isn't started a
    // second time with its apps.
    filterPressed_.set(false);
    // The apps are left out of this start, so lists holding only apps would leave nothing to
    // block.
    if (!isBlocking_.get() && daemonTakesAStart && !draft().domains(settings_.lists()).empty())
        co_await start({}, std::move(afterStart));
}

// Turns the filter on, then retries the start with apps included. If the filter stays off, both
// the question and `filterPressed_` remain, so `progress` can show why, and another tap runs the
// whole sequence again.
boost::asio::awaitable<void> SessionSetupModel::turnOnFilterTapped(bool daemonTakesAStart, AfterStart afterStart) {
    if (!needsFilter_.get()) co_return;
    filterPressed_.set(true);
    filterFinished_.set(false);
    const auto& filter = settings_.filter;
    co_await filter.readConfiguration();
    co_await filter.readExtension();
    co_await filter.askForUpdateIfNeeded();
    // Acts on the step as it stands after the calls above. A filter that is already on, or waiting
    // for approval, gets no second request.
    switch (filter.state().step) {
    // The administrator's password prompt is already up; it is the only place the filter is approved.
    case FilterTurnOn::Step::allowExtension: break;
    case FilterTurnOn::Step::on: break;
    default: filter.turnOn(); break;
    }
    co_await filter.awaitRequest();
    // Until this is set, `progress` reports an undecided step as still turning on. Setting it
    // before the request ends would show a failure too early.
    filterFinished_.set(true);
    // A cancel or a sites-only start that came meanwhile wins.
    if (!needsFilter_.get() || !filterPressed_.get() || !filter.state().configurationIsOn) co_return;
    // Cleared before the start, since `start` raises the question again if the daemon still finds
    // the filter missing.
    needsFilter_.set(false);
    filterPressed_.set(false);
    // `isBlocking_` is checked again because another start may have begun during the waits. The
    // draft is read now, so lists changed meanwhile count.
    if (!isBlocking_.get() && daemonTakesAStart) co_await start(draft().apps(settings_.lists()), std::move(afterStart));
}

void SessionSetupModel::appResigned() {
    mainQueueOnly_.check();
    isConfirming_.set(false);
    // Once the user has asked for the filter, the question must survive. `turnOnFilterTapped`
    // would otherwise find it withdrawn and end without starting the session.
    if (!filterPressed_.get()) needsFilter_.set(false);
    blockError_.set(std::nullopt);
}

std::optional<std::string> SessionSetupModel::lastBlockError() const {
    mainQueueOnly_.check();
    // A start without an answer outranks the stored error. The wait is cut to whole seconds, so
    // 2.5 s would read as 2.
    if (const auto& wait = settings_.monitor->unansweredStart()) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*wait).count();
        return "The background component didn't answer within " + std::to_string(seconds) +
               " seconds, so nothing was confirmed. If a session started anyway, it will show here.";
    }
    return blockError_.get();
}

std::optional<std::string> SessionSetupModel::lastSetup() const {
    mainQueueOnly_.check();
    const auto lists = settings_.lists();
    const auto current = draft();
    const auto chosen = current.lists(lists);
    // Chosen lists that no longer exist aren't in `chosen`, so a draft naming only deleted lists
    // has no last setup. Several names are joined as in "Work + Social".
    if (chosen.empty()) return std::nullopt;
    std::string names;
    for (const auto& list : chosen) names += (names.empty() ? "" : " + ") + list.name;
    const std::string separator(Typography::separator);
    return names + separator + SessionDraft::spelled(current.duration) + separator + contentsOf(current, lists);
}

std::string SessionSetupModel::startSentence() const {
    mainQueueOnly_.check();
    const auto current = draft();
    const auto chosen = current.lists(settings_.lists());
    // One list goes by its name and any other number by its count, as in "Block 2 lists for".
    // Deleted lists are not counted.
    const auto what = chosen.size() == 1 ? chosen.front().name : std::to_string(chosen.size()) + " lists";
    return "Block " + what + " for " + SessionDraft::spelled(current.duration);
}

std::string SessionSetupModel::confirmationTitle(Date now) const {
    mainQueueOnly_.check();
    const auto lists = settings_.lists();
    const auto current = draft();
    // Uses the planned breaks, so a pattern that doesn't fit the length is not promised in the
    // title.
    const auto breaks = current.plannedBreaks();
    std::optional<std::string> firstBreakAt;
    // A break's start is an offset from the session's start, for which `now` stands in. Rounding
    // goes up, so a first break due at 10:25:30 reads as 10:26.
    if (!breaks.empty())
        firstBreakAt = ClockTime::text(MinuteRounding::roundedUpToMinute(now + breaks.front().start), settings_.locale,
                                       settings_.calendar);
    return SessionDraft::confirmationTitle(contentsOf(current, lists), current.duration, breaks, firstBreakAt);
}

std::optional<std::string> SessionSetupModel::confirmationNote() const {
    const auto current = draft();
    std::vector<std::string> parts;
    if (!current.plannedBreaks().empty()) parts.emplace_back(SessionDraft::breaksNote);
    if (auto apps = SessionDraft::appsNote(current.apps(settings_.lists()))) parts.push_back(*apps);
    if (parts.empty()) return std::nullopt;
    // There are at most two parts, the breaks' note first, so two fixed positions are enough.
    return parts.size() == 1 ? parts[0] : parts[0] + " " + parts[1];
}

// Three apps read as the first one's name "and 2 more".
std::string SessionSetupModel::appNames(std::span<const AppRule> apps) {
    if (apps.empty()) return "Your apps";
    if (apps.size() == 1) return apps.front().name;
    return apps.front().name + " and " + std::to_string(apps.size() - 1) + " more";
}

// The text under the filter question. Before the user presses the button it only asks. After that,
// the steps with a meaning of their own are answered first, whether or not the request has
// finished. Any other step means "turning on" while the request runs and a failure once it has
// ended, with macOS's own error if there is one.
std::optional<FilterProgress> SessionSetupModel::progress(const std::string& apps) const {
    using Kind = FilterProgress::Kind;
    using Step = FilterTurnOn::Step;
    if (!filterPressed_.get()) return FilterProgress{Kind::asking, {}};
    const auto state = settings_.filter.state();
    switch (state.step) {
    case Step::failed: return FilterProgress{Kind::failed, state.failure};
    case Step::allowExtension: return FilterProgress{Kind::waitingForApproval, {}};
    case Step::restart:
    case Step::restartToUpdate:
        return FilterProgress{Kind::restart, "Restart your Mac to finish turning the filter on. Until then, " + apps +
                                                 " would stay online."};
    case Step::on: return FilterProgress{Kind::starting, {}};
    default: break;
    }
    if (!filterFinished_.get()) return FilterProgress{Kind::turningOn, {}};
    if (state.configurationError)
        return FilterProgress{Kind::failed, "The filter didn\u2019t turn on. macOS said: " +
                                                Typography::quoted(*state.configurationError)};
    return FilterProgress{Kind::failed, "The filter is still off. Allow it when macOS asks, then try again."};
}

SessionSetupView::Control SessionSetupModel::control(Date now, bool daemonTakesAStart) const {
    mainQueueOnly_.check();
    // The filter question outranks the confirmation, and both outrank the start button, so only
    // one of them shows even if both flags are set.
    if (needsFilter_.get()) {
        const auto lists = settings_.lists();
        const auto current = draft();
        const auto apps = appNames(current.apps(lists));
        // Sites only is offered when the draft has a domain, the same condition `sitesOnlyTapped`
        // checks before starting.
        return SessionSetupView::NeedsFilter{
            "Mirelund\u2019s network filter isn\u2019t on, so " + apps +
                " would stay online. A block can\u2019t be ended once it starts, so decide now.",
            !current.domains(lists).empty(), progress(apps)};
    }
    if (isConfirming_.get()) return SessionSetupView::Confirming{confirmationTitle(now), confirmationNote()};
    const bool busy = isBlocking_.get();
    return SessionSetupView::Start{busy ? "Starting\u2026" : "Start session", busy,
                                   canStart(daemonTakesAStart) && !busy};
}

// `lists` must match what `settings_.lists()` returns. The chips and captions use the argument,
// but `startSentence` and `control` read the settings, and the form would otherwise describe two
// different sets of lists.
SessionSetupView::Form SessionSetupModel::form(const std::vector<Blocklist>& lists, Date now,
                                               bool daemonTakesAStart) const {
    mainQueueOnly_.check();
    const auto current = draft();
    const auto chosen = current.lists(lists);
    SessionSetupView::Form form;
    form.listsTitle = "What to block";
    form.durationTitle = "How long";
    form.breaksTitle = "Breaks";
    for (const auto& list : lists) {
        const bool isOn = current.listIDs.contains(list.id);
        // An empty list can't be switched on, but one that is already chosen stays usable, so the
        // user can still switch it off.
        const bool usable = !list.isEmpty() || isOn;
        form.lists.push_back(
            {list.id, list.name, list.identity(), isOn, usable,
             usable ? "" : Typography::quoted(list.name) + " has nothing in it yet. Add something in Lists.",
             static_cast<long>(list.domains.size() + list.apps.size())});
    }
    form.startSentence = startSentence();
    // One line serves for prompt, problem and contents, in that order, so the contents show only
    // when the choice has no problem.
    if (chosen.empty()) {
        form.listsCaption = BreakChoice::Problem{"Pick at least one list."};
    } else if (auto problem = Blocklist::problem(chosen)) {
        form.listsCaption = BreakChoice::Problem{*problem};
    } else if (auto caption = current.caption(lists)) {
        form.listsCaption = BreakChoice::Summary{*caption};
    }
    form.listsEnabled = !isBlocking_.get() && !isConfirming_.get();
    // The comparison is exact: 1,800 s marks its preset, while 1,801 s marks none and appears as
    // the typed chip below.
    for (const double preset : SessionDraft::presets)
        form.durations.push_back({preset, SessionDraft::brief(preset), current.duration == preset});
    if (auto typed = SessionDraft::typedDuration(current.duration))
        form.typedDuration = SessionSetupView::DurationChip{*typed, SessionDraft::brief(*typed), true};
    form.durationsEnabled = !isConfirming_.get();
    // The editor shows its own stored minutes, not the draft's length. Without a value here there
    // is no time to edit.
    if (isChangingDuration_.get())
        form.customTime = SessionDraft::timeOfDay(Shared(settings_.shared, customMinutes).get(), settings_.calendar);
    form.customEnabled = !isBlocking_.get();
    form.endsAround =
        ClockTime::text(SessionDraft::endsAround(current.duration, now), settings_.locale, settings_.calendar);
    form.durationLine = SessionDraft::spelled(current.duration) + " \u00B7 ends around " + form.endsAround;
    form.changeTitle = isChangingDuration_.get() ? "Done" : "Change\u2026";
    // Built from both pattern and length, so a new length can change the chips and caption while
    // the stored pattern stays the same.
    const auto choice = current.breakChoice();
    form.breaks = choice.chips();
    form.breaksCaption = choice.caption();
    form.breaksEnabled = !isConfirming_.get();
    form.control = control(now, daemonTakesAStart);
    return form;
}

std::optional<NotificationAsk> SessionSetupModel::storedAsk() const {
    const auto stored = Shared(settings_.shared, notificationAskPreference).get();
    if (!stored) return std::nullopt;
    return notificationAskNamed(*stored);
}

void SessionSetupModel::storeAsk(NotificationAsk ask) {
    Shared(settings_.shared, notificationAskPreference).set(std::string(rawValue(ask)));
}

// `showsNotificationAsk` can't wait for the system, so it relies on the permission last read here.
// Run this whenever that may have changed.
boost::asio::awaitable<void> SessionSetupModel::readNotificationPermission() {
    mainQueueOnly_.check();
    notificationPermission_.set(co_await settings_.notifications.permission());
}

boost::asio::awaitable<void> SessionSetupModel::notificationAskIsDue(NotificationAsk after) {
    co_await readNotificationPermission();
    // An answer is final and is not overwritten here. Nothing stored also differs from `answered`,
    // so the first ask goes through, and a later occasion replaces an earlier one.
    if (notificationPermission_.get() == NotificationPermission::notAsked && storedAsk() != NotificationAsk::answered)
        storeAsk(after);
}

// The card needs three things: a permission not yet asked for, an ask that is due and unanswered,
// and at least one kind of notification switched on.
bool SessionSetupModel::showsNotificationAsk(Date) const {
    mainQueueOnly_.check();
    const auto ask = storedAsk();
    return notificationPermission_.get() == NotificationPermission::notAsked &&
           (ask == NotificationAsk::afterStart || ask == NotificationAsk::afterSave) &&
           (Shared(settings_.shared, notifiesBeforeSchedules).get() ||
            Shared(settings_.shared, notifiesWhenSessionEnds).get());
}

std::optional<NotificationAskCard::ViewState> SessionSetupModel::notificationAsk(Date now) const {
    mainQueueOnly_.check();
    if (!showsNotificationAsk(now)) return std::nullopt;
    const bool beforeSchedules = Shared(settings_.shared, notifiesBeforeSchedules).get();
    const bool whenEnds = Shared(settings_.shared, notifiesWhenSessionEnds).get();
    constexpr std::string_view ends = "Know when a block ends";
    constexpr std::string_view starts = "Know when a block starts";
    NotificationAskCard::ViewState card;
    // The title follows the occasion: endings after a start, beginnings after a save, or the other
    // when the preferred kind is off. At least one is on, or the check above would have returned.
    // With both on after a start, the title speaks of the end and the message of both.
    if (storedAsk() == NotificationAsk::afterStart) {
        card.title = whenEnds ? ends : starts;
    } else {
        card.title = beforeSchedules ? starts : ends;
    }
    if (!beforeSchedules) {
        card.message = "Mirelund can tell you the moment a block is over.";
    } else {
        card.message = std::string("Mirelund can tell you five minutes before a schedule starts") +
                       (whenEnds ? ", and when a block ends." : ".");
    }
    return card;
}

boost::asio::awaitable<void> SessionSetupModel::perform(NotificationAskCard::ViewAction action) {
    mainQueueOnly_.check();
    // Any tap on the card counts as an answer. It is stored before the system's request, so the
    // card goes away at once and doesn't return if permission is then declined.
    storeAsk(NotificationAsk::answered);
    if (action != NotificationAskCard::ViewAction::allowTapped) co_return;
    (void)co_await settings_.notifications.requestAuthorization();
    co_await readNotificationPermission();
}

} // namespace mirelund::app

#pragma GCC diagnostic pop
