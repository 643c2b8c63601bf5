/*
 * Builds the widget's record from values handed in, with the time and calendar for the windows
 * coming from the caller. `make` joins parts that do not depend on each other: the ready-to-start
 * choice from `setup`, the schedule windows from `windows` and, when there is one, the session
 * with its reckoned end. `setup` stores a `digest` beside the lists, and a widget start hands the
 * same function to the intent client, so both sides must build the text alike. `make` copies the
 * refusal out of the reading and does not call `refusal` itself.
 */
#include "AppFeature/Widget/WidgetSnapshots.h"

#include "AppFeature/Blocklists/ListTint.h"
#include "AppFeature/Intents/IntentStart.h"
#include "AppFeature/Sessions/SessionLists.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>

namespace mirelund::app::WidgetSnapshots {

namespace {

[[nodiscard]] WidgetList widgetList(const Blocklist& list) {
    const auto identity = list.identity();
    return {list.id, list.name, identity.symbol, std::string(rawValue(identity.tint))};
}

[[nodiscard]] std::vector<WidgetList> widgetLists(std::span<const Blocklist> lists) {
    std::vector<WidgetList> shown;
    for (const auto& list : lists) shown.push_back(widgetList(list));
    return shown;
}

// Two digits a byte, zero-padded, so byte 10 gives "0a" and the 32 bytes of SHA-256 give 64
// characters.
[[nodiscard]] std::string sha256Hex(const std::string& text) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), hash, &length, EVP_sha256(), nullptr) != 1) return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", hash[i]);
    return hex;
}

} // namespace

std::optional<WidgetSetup> setup(const WidgetReading& reading) {
    const std::vector<Uuid> chosenIDs(reading.draft.listIDs.begin(), reading.draft.listIDs.end());
    const auto chosen = Blocklist::resolve(chosenIDs, reading.lists);
    if (chosen.empty()) return std::nullopt;
    std::optional<BreakPattern> breaks;
    // A break pattern that does not fit the drafted duration is left out, and the choice is still
    // offered without breaks.
    if (reading.draft.breaks && reading.draft.breaks->fits(reading.draft.duration)) breaks = reading.draft.breaks;
    return WidgetSetup{widgetLists(chosen), reading.draft.duration, breaks, digest(chosen)};
}

// Sorting the lists, domains and apps makes the result independent of their stored order. A list's
// name is not part of the text, so renaming a list keeps the digest, while adding or removing a
// domain changes it.
std::string digest(std::span<const Blocklist> lists) {
    std::vector<const Blocklist*> ordered;
    for (const auto& list : lists) ordered.push_back(&list);
    // Upper-case hyphenated texts of one length: their byte order is their order as texts.
    std::sort(ordered.begin(), ordered.end(),
              [](const Blocklist* a, const Blocklist* b) { return a->id.text() < b->id.text(); });
    std::string text;
    for (const auto* list : ordered) {
        // Lists are parted by an empty line and entries by one line break, as in
        // "ID1\na.com\nb.com\n\nID2\nc.com". Changing this layout changes the digest of every
        // non-empty choice.
        if (!text.empty()) text += "\n\n";
        auto domains = list->domains;
        std::sort(domains.begin(), domains.end());
        std::vector<std::string> apps;
        // An app without a team keeps the bar, as in "com.example.app|".
        for (const auto& app : list->apps) apps.push_back(app.bundleID + "|" + app.teamID.value_or(""));
        std::sort(apps.begin(), apps.end());
        text += list->id.text();
        for (const auto& line : domains) text += "\n" + line;
        for (const auto& line : apps) text += "\n" + line;
    }
    return sha256Hex(text);
}

std::vector<WidgetSnapshot::Window> windows(std::span<const Schedule> schedules, Date now, const Calendar& calendar) {
    const Date horizon = now + 86'400;
    std::vector<WidgetSnapshot::Window> found;
    for (const auto& schedule : schedules) {
        if (!schedule.isEnabled) continue;
        const auto add = [&](Date start) { found.push_back({{schedule.name}, start, start + schedule.duration}); };
        // The window in progress is looked up on its own, as it began before `now`. For a daily
        // schedule from 9:00 lasting 8 hours, read at 10:00, this adds today's 9:00 to 17:00 and
        // the loop below adds tomorrow's 9:00, 23 hours ahead.
        if (const auto current = schedule.occurrence(now, calendar)) add(*current);
        auto next = schedule.nextOccurrence(now, calendar);
        // Only the start is held against the horizon, inclusively, so a late window keeps its full
        // length. The loop relies on `nextOccurrence` giving a start later than the one passed in.
        while (next && *next <= horizon) {
            add(*next);
            next = schedule.nextOccurrence(*next, calendar);
        }
    }
    // Stable, so windows with the same start stay in the order of their schedules.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.startsAt < b.startsAt; });
    return found;
}

WidgetSnapshot make(const WidgetReading& reading, std::optional<double> remaining, std::span<const Schedule> schedules,
                    Date now, const Calendar& calendar) {
    WidgetSnapshot snapshot{
        .setup = setup(reading), .windows = windows(schedules, now, calendar), .refusal = reading.refusal};
    if (const auto& session = reading.session) {
        const auto lists = SessionLists::resolve(*session, reading.draft.listIDs, schedules, reading.lists);
        // With no time given, a session of 3600 s with 1800 s consumed ends 1800 s from `now`. One
        // consumed past its total counts as 0 left and ends at `now`.
        const double left = remaining.value_or(std::max(0.0, session->totalDuration - session->consumed));
        snapshot.session =
            WidgetSnapshot::Session{lists.names, widgetLists(lists.lists), session->startedAt, now + left};
    }
    return snapshot;
}

std::optional<std::string> refusal(const DaemonInstallationStatus& status, bool blocksApps,
                                   FilterConfiguration filter) {
    if (!status.isInstalled()) {
        // The same sentences an intent start is refused with; they take no calendar or locale.
        return IntentStart::sentence(IntentStart::Refusal::notInstalled(status), Calendar::current(), "en_US");
    }
    // Installation is judged first, so this is reached only with the component installed. Other
    // filter configurations do not refuse, and neither does a missing filter when no app is
    // blocked.
    if (blocksApps && (filter == FilterConfiguration::absent || filter == FilterConfiguration::off)) {
        return std::string(appsNeedFilter);
    }
    return std::nullopt;
}

} // namespace mirelund::app::WidgetSnapshots
