/*
 * Holds the rules for a session being prepared: which lists it uses, how long it lasts, and which
 * breaks it takes. Stored preferences come in through kept(), reconciledListIDs() then adjusts the
 * selection to the lists that exist, and canStart() decides whether it may begin. The list-based
 * functions all go through lists(), so they agree on what is selected. The rest turn lengths,
 * breaks and times of day into text or dates.
 */
#include "AppFeature/Sessions/SessionDraft.h"

#include "AppFeature/Formatting/LengthText.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "AppFeature/Formatting/Typography.h"
#include "MirelundCore/ListNames.h"

#include <algorithm>
#include <cmath>

namespace mirelund::app {
namespace {

// Lengths are in seconds, from one minute to 24 hours, both ends included. The last minute of a
// day is 23 * 60 + 59 = 1439.
constexpr double kShortest = 60;
constexpr double kLongest = 86'400;
constexpr int kLastMinuteOfDay = 1'439;

// A set iterates in sorted order, so the lists' order does not depend on the order in which they
// were picked.
[[nodiscard]] std::vector<Uuid> ordered(const std::set<Uuid>& ids) { return {ids.begin(), ids.end()}; }

} // namespace

SessionDraft SessionDraft::kept(const std::optional<std::vector<std::string>>& listIDs, const std::string& legacyListID,
                                double duration, const std::optional<std::string>& breaksKey) {
    // The single legacy ID counts only when the list preference is absent. A stored but empty
    // vector is respected and gives no selection.
    const std::vector<std::string> texts = listIDs ? *listIDs : std::vector<std::string>{legacyListID};
    std::set<Uuid> ids;
    for (const auto& text : texts) {
        // Text that is not a UUID is skipped, and repeated IDs collapse in the set. The duration
        // is passed on unchecked; canStart() tests it later.
        if (auto id = Uuid::parse(text)) ids.insert(*id);
    }
    return {std::move(ids), duration, breaksForKey(breaksKey)};
}

bool SessionDraft::isValidDuration(double seconds) { return seconds >= kShortest && seconds <= kLongest; }

// Brings any minute count into the allowed range: 0 becomes 60 seconds and 2000 becomes 86400.
// Converting before multiplying avoids integer overflow for huge input.
double SessionDraft::clampMinutes(long long minutes) {
    return std::clamp(static_cast<double>(minutes) * 60, kShortest, kLongest);
}

// Returns a length only when it equals no preset; the comparison is exact, so 1500.5 does not
// match a preset of 1500.
std::optional<double> SessionDraft::typedDuration(double seconds) {
    if (std::ranges::find(presets, seconds) != presets.end()) return std::nullopt;
    return seconds;
}

// Returns the selection to store, or nothing when the current one can stay. An empty result set is
// different from nothing: it tells the caller to clear the stored IDs.
std::optional<std::set<Uuid>> SessionDraft::reconciledListIDs(bool hasNeverChosen,
                                                              std::span<const Blocklist> all) const {
    std::set<Uuid> kept;
    for (const auto& list : lists(all)) kept.insert(list.id);
    // A selection the user has emptied stays empty, since both sets are then equal. On first use
    // the check is passed over, so that a default can be picked below.
    if (kept == listIDs && !hasNeverChosen) return std::nullopt;
    if (!kept.empty()) return kept;
    // Nothing selected is left, so the first list with contents becomes the default.
    const auto first = std::ranges::find_if(all, [](const Blocklist& list) { return !list.isEmpty(); });
    if (first != all.end()) return std::set<Uuid>{first->id};
    // No list has contents to offer; IDs that lead nowhere are cleared, while an already empty
    // selection needs no change.
    if (!listIDs.empty()) return std::set<Uuid>{};
    return std::nullopt;
}

std::vector<Blocklist> SessionDraft::lists(std::span<const Blocklist> all) const {
    const auto ids = ordered(listIDs);
    return Blocklist::resolve(ids, all);
}

std::vector<std::string> SessionDraft::domains(std::span<const Blocklist> all) const {
    return Blocklist::unionOf(lists(all));
}

std::vector<AppRule> SessionDraft::apps(std::span<const Blocklist> all) const {
    return Blocklist::unionApps(lists(all));
}

// Covers the lists only. An unsuitable duration gives no sentence here, yet still makes canStart()
// false.
std::optional<std::string> SessionDraft::problem(std::span<const Blocklist> all) const {
    const auto chosen = lists(all);
    if (chosen.empty()) return "Pick at least one list.";
    return Blocklist::problem(chosen);
}

bool SessionDraft::canStart(std::span<const Blocklist> all) const {
    const auto chosen = lists(all);
    return !chosen.empty() && !Blocklist::problem(chosen) && isValidDuration(duration);
}

std::optional<std::string> SessionDraft::caption(std::span<const Blocklist> all) const {
    const auto chosen = lists(all);
    if (chosen.empty()) return std::nullopt;
    // Counts the combined sites and apps of the chosen lists, not the sum of each list's own
    // counts.
    const auto contents = Blocklist::contents(static_cast<long>(Blocklist::unionOf(chosen).size()),
                                              static_cast<long>(Blocklist::unionApps(chosen).size()));
    if (chosen.size() == 1) return contents;
    std::vector<std::string> names;
    for (const auto& list : chosen) names.push_back(list.name);
    return ListNames::phrase(names) + std::string(Typography::separator) + contents;
}

// The stored form of a pattern, in whole minutes: 1500 and 300 seconds give "25+5". breaksForKey()
// compares against this text, so changing the format would lose saved choices. breakLabel() is the
// spaced form for display.
std::string SessionDraft::breakKey(const BreakPattern& pattern) {
    return std::to_string(static_cast<long long>(pattern.every / 60)) + "+" +
           std::to_string(static_cast<long long>(pattern.rest / 60));
}

std::optional<BreakPattern> SessionDraft::breaksForKey(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    // Only presets can be restored; an unknown key gives no breaks.
    for (const auto& preset : breakPresets) {
        if (breakKey(preset) == *key) return preset;
    }
    return std::nullopt;
}

std::string SessionDraft::breakLabel(const BreakPattern& pattern) {
    return std::to_string(static_cast<long long>(pattern.every / 60)) + " + " +
           std::to_string(static_cast<long long>(pattern.rest / 60));
}

std::string SessionDraft::spelled(double seconds) { return LengthText::spelled(seconds); }

std::string SessionDraft::brief(double seconds) { return LengthText::brief(seconds); }

std::string SessionDraft::confirmationTitle(const std::string& sites, double duration,
                                            std::span<const BreakWindow> breaks,
                                            const std::optional<std::string>& firstBreakAt) {
    // Indexed by the number of breaks, so the words must run from zero without gaps, and the limit
    // of 12 below must match the last entry.
    static constexpr std::array<std::string_view, 13> numberWords = {
        "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"};
    std::string title = "Block " + sites + " for " + spelled(duration);
    // Breaks are mentioned only when there is a window and a time for the first one. The minutes
    // come from the first window and speak for the others too, so the windows should be equally
    // long.
    if (firstBreakAt && !breaks.empty()) {
        const auto minutes = std::to_string(std::llround(breaks.front().length / 60));
        const std::string minute = std::string(Typography::nonBreakingHyphen) + "minute";
        const auto count = breaks.size();
        if (count == 1) {
            title += ", with one " + minutes + minute + " break around " + *firstBreakAt;
        } else if (count <= 12) {
            title += ", with " + std::string(numberWords[count]) + " " + minutes + minute +
                     " breaks, the first around " + *firstBreakAt;
        } else {
            title += ", with " + std::to_string(count) + " breaks of " + minutes + " minutes, the first around " +
                     *firstBreakAt;
        }
    }
    return title + "?";
}

// Names the first app and counts the others: three apps give the first name "and 2 more".
std::optional<std::string> SessionDraft::appsNote(std::span<const AppRule> apps) {
    if (apps.empty()) return std::nullopt;
    const std::string tail =
        " will be covered by a screen and can" + std::string(Typography::apostrophe) + "t reach the internet.";
    if (apps.size() == 1) return apps.front().name + tail;
    return apps.front().name + " and " + std::to_string(apps.size() - 1) + " more" + tail;
}

Date SessionDraft::endsAround(double seconds, Date start) { return MinuteRounding::roundedUpToMinute(start + seconds); }

Date SessionDraft::startOfMinute(Date date) { return MinuteRounding::startOfMinute(date); }

// Gives a date whose time of day stands for the minutes, on a fixed day that carries no meaning:
// 90 becomes 01:30. Midnight is not representable, as 0 is raised to 00:01, and values above 1439
// become 23:59.
Date SessionDraft::timeOfDay(int minutes, const Calendar& calendar) {
    const int limited = std::clamp(minutes, 1, kLastMinuteOfDay);
    if (auto date = calendar.date({2000, 1, 1}, limited / 60, limited % 60)) return *date;
    return Date::fromUnixSeconds(0);
}

// Counts whole minutes elapsed since that date's own midnight, so any day will do. A failed
// calendar lookup gives 0, which the last line raises to 1, the same lower limit as in
// timeOfDay().
int SessionDraft::minutes(Date timeOfDay, const Calendar& calendar) {
    const auto day = calendar.day(timeOfDay);
    const auto midnight = day ? calendar.date(*day, 0, 0) : std::nullopt;
    const int minutes = midnight ? static_cast<int>(std::floor((timeOfDay - *midnight) / 60)) : 0;
    return std::max(minutes, 1);
}

} // namespace mirelund::app
