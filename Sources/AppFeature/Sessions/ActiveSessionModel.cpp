/*
 * Drives extending a running session from the tap on an amount to the daemon's reply. The current
 * step is the shared state: perform moves it, extend turns it into either the row of amounts or
 * the question, and appResigned can take a pending question back. The monitor supplies the session
 * and the time left, and each step that concerns one session carries its id, so a question or
 * sentence is not shown for another. perform suspends while it waits for the daemon, so the step
 * may be read by the other methods in between.
 */
#include "AppFeature/Sessions/ActiveSessionModel.h"

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "DaemonClient/ExtendCalls.h"

#include <algorithm>

namespace mirelund::app {
namespace {

// The set used before the daemon's has been read: schema 5 and nothing in it.
[[nodiscard]] const ScheduleSet& emptySet() {
    // A static, so the reference handed out stays valid after the call, as extend holds on to it
    // while building its result.
    static const ScheduleSet empty{};
    return empty;
}

} // namespace

ActiveSessionModel::ActiveSessionModel(Settings settings) : settings_(std::move(settings)) {}

std::string ActiveSessionModel::clockTime(Date date) const {
    return ClockTime::text(date, settings_.locale, settings_.readerCalendar);
}

// No value means the row returns without a sentence. That covers success and cancelling, but also
// a refusal that came without a reason.
std::optional<std::string> ActiveSessionModel::said(const ExtendReply& reply) {
    using Kind = ExtendReply::Kind;
    switch (reply.kind) {
    case Kind::extended:
    case Kind::cancelled: return std::nullopt;
    case Kind::refused:
        // This refusal gets a sentence of its own that names the limit; other refusals use the
        // daemon error's general message.
        if (reply.refusal == DaemonError::durationOutOfRange) return "A session can be at most 24 hours.";
        return reply.refusal ? std::optional(message(*reply.refusal)) : std::nullopt;
    case Kind::unrecognized: return reply.description;
    case Kind::notConfirmed:
        return "The background component didn't confirm the extension. If the time was added, the new end will "
               "show here.";
    case Kind::changed: return message(DaemonError::sessionChanged);
    case Kind::ended: return message(DaemonError::noRunningSession);
    }
    return std::nullopt;
}

boost::asio::awaitable<void> ActiveSessionModel::perform(ActiveSessionView::ViewAction action, bool daemonTakesAStart) {
    mainQueueOnly_.check();
    const auto& current = settings_.monitor->session();
    // Done before the action is looked at, so a yes meant for a session that has ended or been
    // replaced finds no question below and sends nothing.
    if (const auto* confirming = std::get_if<Confirming>(&step_.get());
        confirming && (!current || current->id != confirming->sessionID))
        step_.set(Choosing{});

    if (const auto* tapped = std::get_if<ActiveSessionView::AmountTapped>(&action)) {
        // A tap made while a question is open or an extension is under way falls through without
        // effect, so it can't swap the amount being confirmed.
        if (daemonTakesAStart && std::holds_alternative<Choosing>(step_.get()) && current)
            step_.set(Confirming{tapped->amount, current->id});
        co_return;
    }
    if (std::holds_alternative<ActiveSessionView::CancelExtensionTapped>(action)) {
        if (std::holds_alternative<Confirming>(step_.get())) step_.set(Choosing{});
        co_return;
    }
    if (!std::holds_alternative<ActiveSessionView::ExtendTapped>(action)) co_return;
    // Looked up afresh, because the reset above may have replaced the step that the earlier
    // pointer referred to.
    const auto* confirming = std::get_if<Confirming>(&step_.get());
    if (!confirming) co_return;
    if (!daemonTakesAStart || !current) {
        step_.set(Choosing{});
        co_return;
    }
    // Copied before the wait, since the monitor's session can change meanwhile and the reply's
    // words must be tied to the session that was asked about.
    const SessionState session = *current;
    // Read before the step is set, which replaces the value confirming points into.
    const double amount = confirming->amount;
    // Set before the first suspension: a second press of Extend then finds no Confirming step, and
    // no second request goes out.
    step_.set(Extending{amount});
    const auto calls = ExtendCalls::popover(settings_.daemon, settings_.monitor, settings_.date);
    const auto reply = co_await calls.extend(ExtendSessionRequest{session.id, session.totalDuration, amount});
    if (auto words = said(reply)) {
        step_.set(Choosing{Said{std::move(*words), session.id}});
    } else {
        step_.set(Choosing{});
    }
    using Kind = ExtendReply::Kind;
    // The step is already back at choosing, so the row is usable while this read runs. Refused and
    // unrecognized replies skip the read.
    if (reply.kind == Kind::notConfirmed || reply.kind == Kind::changed || reply.kind == Kind::ended)
        co_await calls.refresh();
}

ExtendConfirmation::ViewState ActiveSessionModel::confirmation(const SessionState& session, const SessionLists& lists,
                                                               const ScheduleSet& schedules, double remaining,
                                                               double amount, Date now, bool isExtending) const {
    // At 10:00:20 with 1500 seconds remaining and 900 added, the sum is 10:40:20 and the question
    // says 10:41, so the time named is not before the real end.
    const Date newEnd = MinuteRounding::roundedUpToMinute(now + remaining + amount);
    // Stays empty when the session has no schedule, the schedule is not in the set, or no
    // occurrence matches the start; the line about the window is then written without a time.
    std::optional<Date> windowEnd;
    if (session.scheduleID) {
        const auto schedule = std::ranges::find(schedules.schedules, *session.scheduleID, &Schedule::id);
        if (schedule != schedules.schedules.end()) {
            // Placed by when the session started rather than by now, so the window is the one this
            // session belongs to even late in its run.
            if (auto start = schedule->occurrence(session.startedAt, settings_.scheduleCalendar))
                windowEnd = *start + schedule->duration;
        }
    }
    ExtendConfirmation::ViewState state;
    state.title = "Extend by " + LengthText::spelled(amount) + "?";
    state.lines.push_back(ExtendConfirmation::ViewState::blocked(session, lists) + " blocked until " +
                          clockTime(newEnd) + ". " + "Time you add can't be taken back.");
    if (!session.breaks.empty()) state.lines.emplace_back("The added time is blocked, with no breaks.");
    if (session.scheduleName) {
        state.lines.push_back(ExtendConfirmation::ViewState::pastTheWindow(
            *session.scheduleName, windowEnd ? std::optional(clockTime(*windowEnd)) : std::nullopt));
    }
    state.confirmTitle = isExtending ? "Extending\u2026" : "Extend";
    state.isExtending = isExtending;
    return state;
}

ActiveSessionView::ViewState::Extend ActiveSessionModel::extend(const SessionState& session, const SessionLists& lists,
                                                                bool daemonTakesAStart,
                                                                const std::optional<ScheduleSet>& schedules) const {
    mainQueueOnly_.check();
    // Without the monitor's reckoning, the session's own figures serve: 3600 in total with 600
    // consumed leaves 3000, and the result doesn't go below zero.
    const double remaining =
        settings_.monitor->remaining().value_or(std::max(session.totalDuration - session.consumed, 0.0));
    const Date now = settings_.date();
    const auto& set = schedules ? *schedules : emptySet();
    const auto& step = step_.get();
    if (const auto* extending = std::get_if<Extending>(&step))
        return confirmation(session, lists, set, remaining, extending->amount, now, true);
    // A question for another session falls through to the row. The step itself is left alone here,
    // as drawing must not change it; the next perform clears it.
    if (const auto* confirming = std::get_if<Confirming>(&step); confirming && confirming->sessionID == session.id)
        return confirmation(session, lists, set, remaining, confirming->amount, now, false);
    std::optional<std::string> words;
    if (const auto* choosing = std::get_if<Choosing>(&step);
        choosing && choosing->said && choosing->said->sessionID == session.id)
        words = choosing->said->words;
    const auto options = SessionExtension::options(session, remaining, set, now, settings_.scheduleCalendar);
    return ExtendRow::ViewState(options, daemonTakesAStart, words, [this](Date date) { return clockTime(date); });
}

void ActiveSessionModel::appResigned() {
    mainQueueOnly_.check();
    // An Extending step must stay, because perform is still waiting for the reply and sets the
    // following step itself.
    if (std::holds_alternative<Confirming>(step_.get())) step_.set(Choosing{});
}

} // namespace mirelund::app
