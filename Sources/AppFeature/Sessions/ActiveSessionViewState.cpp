/*
 * Turns a session and the monitor's figures into the texts the card shows. The constructor first
 * sets what holds for each session, then leaves early if there are no breaks, and otherwise works
 * out the phase, the time to its end and the breaks still ahead. Positions within a session are
 * measured in consumed seconds, and they become clock times only by adding a remaining span to
 * now. The apps line is built separately, from names, icons and times that are already worded.
 */
#include "AppFeature/Sessions/ActiveSessionViewState.h"

#include "AppFeature/Formatting/MinuteRounding.h"
#include "AppFeature/Formatting/Typography.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace mirelund::app {

std::string AppsOffline::list(std::span<const std::string> names) {
    if (names.size() == 1) return names[0];
    if (names.size() == 2) return names[0] + " and " + names[1];
    if (names.empty()) return {};
    // Reached with three names or more, since the shorter lists have returned above. Five names
    // give the first two and "3 more".
    return names[0] + ", " + names[1] + " and " + std::to_string(names.size() - 2) + " more";
}

std::optional<AppsOffline> AppsOffline::make(std::span<const std::string> names, std::span<const AppRow> icons,
                                             bool isOnBreak, const std::optional<std::string>& endsAt,
                                             const std::optional<std::string>& resumesAt) {
    if (names.empty()) return std::nullopt;
    AppsOffline line;
    // The smaller of the count and three keeps the end iterator inside the span when fewer icons
    // are given.
    line.icons.assign(icons.begin(),
                      icons.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(icons.size(), 3)));
    const auto phrase = list(names);
    const bool one = names.size() == 1;
    if (isOnBreak) {
        line.title = phrase + " can be used during the break";
        // During a break only the return of the block is told; the session's end is not used, and
        // without a resume time there is no detail.
        if (resumesAt) line.detail = "Blocked again at " + *resumesAt + ".";
        return line;
    }
    line.title = phrase + (one ? " is blocked" : " are blocked");
    const std::string rest = one ? "Opening it shows a screen, and it stays offline."
                                 : "Opening them shows a screen, and they stay offline.";
    line.detail = endsAt ? "Until " + *endsAt + ". " + rest : rest;
    return line;
}

std::string ActiveSessionView::ViewState::announcement() const {
    if (isOnBreak) return resumesAt ? "On a break until " + *resumesAt + "." : "On a break.";
    return endsAt ? "Blocking until " + *endsAt + "." : "Blocking.";
}

std::string ActiveSessionView::ViewState::clockText(double seconds) {
    // Rounding up means 0.2 seconds still reads 00:00:01, and zero appears only once no time is
    // left. Negative input counts as zero.
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    std::array<char, 32> text{};
    // For 3725.4 seconds, whole is 3726, which gives 1 hour, 2 minutes and 6 seconds: 01:02:06.
    std::snprintf(text.data(), text.size(), "%02lld:%02lld:%02lld", whole / 3600, whole % 3600 / 60, whole % 60);
    return text.data();
}

ActiveSessionView::ViewState::ViewState(const SessionState& session, std::optional<double> remaining,
                                        std::optional<double> consumed, const SessionLists& lists, Date now,
                                        const std::function<std::string(Date)>& clockTime,
                                        std::optional<BreakCutStatus> breakCut)
    : summary(session, lists, std::nullopt) {
    const std::string separator(Typography::separator);
    scheduleName = session.scheduleName;
    if (remaining) endsAt = clockTime(MinuteRounding::roundedUpToMinute(now + *remaining));
    // Without breaks the clock runs to the session's end, and line and caption stay empty.
    if (session.breaks.empty()) {
        clock = remaining ? clockText(*remaining) : std::string(Typography::emDash);
        return;
    }
    const double at = consumed.value_or(session.consumed);
    // True from the start of the first break onwards, not just during one, so the warning remains
    // after the break is over, when the tabs it speaks of may still be open.
    const bool breakBegun = std::ranges::any_of(session.breaks, [at](const BreakWindow& w) { return w.start <= at; });
    if (breakBegun && breakCut == BreakCutStatus::unavailable && !session.domains.empty())
        cutWarning = "Another app manages this Mac's firewall, so tabs opened during the break may keep working. "
                     "Close them when it ends.";
    const auto phase = session.phase(at);
    // With a phase that lasts until 1500 and 1380 consumed, 120 seconds are left and the clock
    // shows 00:02:00.
    const double next = std::max(0.0, phase.until - at);
    const double end = remaining.value_or(std::max(0.0, session.totalDuration - session.consumed));
    const auto endText = clockTime(MinuteRounding::roundedUpToMinute(now + end));
    const auto endPhrase = "Ends at " + endText;
    const auto ahead = session.breaksAhead(at);
    const auto left = ahead.size() == 1 ? std::string("1 break left") : std::to_string(ahead.size()) + " breaks left";
    clock = remaining ? clockText(next) : std::string(Typography::emDash);
    isOnBreak = phase.isOnBreak();
    if (isOnBreak) {
        // Rounded down, while the end is rounded up: a block returning at 10:14:40 is announced
        // for 10:14, so nobody is told a later time than the real one.
        resumesAt = clockTime(MinuteRounding::roundedDownToMinute(now + next));
        line = "Blocking again at " + *resumesAt;
        caption = endPhrase + separator + (ahead.empty() ? std::string("last break") : left);
        // Replaces the summary made in the initializer list, which was given no resume time.
        summary = SessionSummary(session, lists, resumesAt);
    } else if (!ahead.empty()) {
        // Rounded to the nearest minute, so a break of 300 seconds reads as 5.
        line = "Until a " + std::to_string(std::llround(ahead.front().length / 60)) +
               std::string(Typography::nonBreakingHyphen) + "minute break";
        caption = endPhrase + separator + left;
    } else {
        line = "Until the session ends";
        caption = "Last stretch" + separator + "ends at " + endText;
    }
}

} // namespace mirelund::app
