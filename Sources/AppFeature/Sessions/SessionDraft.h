#pragma once

// The next session as the user has chosen it: which lists, how long, which break rhythm; plain values and pure
// functions, usable on any thread. Bad stored values never fail: identifiers that do not parse are dropped,
// those of deleted lists ignored, an unknown break key means no breaks, and a stored length outside 60 ...
// 86,400 s stays as it is but cannot start (`canStart`).
//
// The stored forms: "selectedListIDs" (UUID texts; absent until the user first chooses), the legacy
// "selectedListID" (read only while the former is absent), "selectedDuration" (seconds) and "selectedBreaks"
// (the break key, "25+5"; absent for no breaks). A key reads back only as one of the presets.
//
// Lengths in words are the formatting module's (LengthText), offered here under the names the session views
// use; clock times and the minute roundings are used from there directly (ClockTime, MinuteRounding).

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Sessions/BreakChoice.h"
#include "MirelundCore/AppRule.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

struct SessionDraft {
    std::set<Uuid> listIDs;
    double duration = firstDuration;
    std::optional<BreakPattern> breaks;

    static constexpr std::array<double, 5> presets{900, 1800, 3600, 7200, 14400};
    static constexpr double firstDuration = 1800;
    static constexpr const std::array<BreakPattern, 2>& breakPresets = BreakPattern::presets;
    // The straight apostrophe is the text's own.
    static constexpr std::string_view breaksNote = "The breaks happen on their own, and can't be moved or skipped.";

    SessionDraft() = default;
    SessionDraft(std::set<Uuid> chosen, double length, std::optional<BreakPattern> pattern)
        : listIDs(std::move(chosen)), duration(length), breaks(pattern) {}

    // The draft the stored values describe.
    [[nodiscard]] static SessionDraft kept(const std::optional<std::vector<std::string>>& listIDs,
                                           const std::string& legacyListID, double duration,
                                           const std::optional<std::string>& breaksKey);
    [[nodiscard]] static bool isValidDuration(double seconds);
    // Minutes as seconds, within 60 ... 86,400.
    [[nodiscard]] static double clampMinutes(long long minutes);
    // The length when it is no preset, to be shown as typed.
    [[nodiscard]] static std::optional<double> typedDuration(double seconds);
    // The identifiers to store so that the choice names lists that exist, or nothing when it needs no change:
    // the surviving chosen lists, else the first list with a site or an app, else an empty choice.
    [[nodiscard]] std::optional<std::set<Uuid>> reconciledListIDs(bool hasNeverChosen,
                                                                  std::span<const Blocklist> lists) const;

    // Against the lists, in the list store's order.
    [[nodiscard]] std::vector<Blocklist> lists(std::span<const Blocklist> all) const;
    [[nodiscard]] std::vector<std::string> domains(std::span<const Blocklist> all) const;
    [[nodiscard]] std::vector<AppRule> apps(std::span<const Blocklist> all) const;
    [[nodiscard]] std::optional<std::string> problem(std::span<const Blocklist> all) const;
    [[nodiscard]] bool canStart(std::span<const Blocklist> all) const;
    // The line under the list chips: the contents, after the lists' names when two or more are chosen.
    [[nodiscard]] std::optional<std::string> caption(std::span<const Blocklist> all) const;

    [[nodiscard]] BreakChoice breakChoice() const { return {breaks, duration}; }
    // The chosen pattern when it fits the length.
    [[nodiscard]] std::optional<BreakPattern> breaksInForce() const { return breakChoice().inForce(); }
    [[nodiscard]] std::vector<BreakWindow> plannedBreaks() const { return breakChoice().planned(); }
    [[nodiscard]] std::optional<std::string> refusal(const BreakPattern& pattern) const {
        return breakChoice().refusal(pattern);
    }
    [[nodiscard]] std::optional<std::string> breaksProblem() const { return breakChoice().problem(); }
    [[nodiscard]] std::optional<std::string> breaksSummary() const { return breakChoice().summary(); }

    // "25+5", from whole minutes truncated.
    [[nodiscard]] static std::string breakKey(const BreakPattern& pattern);
    [[nodiscard]] static std::optional<BreakPattern> breaksForKey(const std::optional<std::string>& key);
    // "25 + 5"
    [[nodiscard]] static std::string breakLabel(const BreakPattern& pattern);

    [[nodiscard]] static std::string spelled(double seconds);
    [[nodiscard]] static std::string brief(double seconds);
    // "Block 40 sites and 2 apps for 2 hours, with three 5‑minute breaks, the first around 10:25?"
    [[nodiscard]] static std::string confirmationTitle(const std::string& sites, double duration,
                                                       std::span<const BreakWindow> breaks,
                                                       const std::optional<std::string>& firstBreakAt);
    // "Slack and 2 more will be covered by a screen and can’t reach the internet."
    [[nodiscard]] static std::optional<std::string> appsNote(std::span<const AppRule> apps);

    // The end of a session of `seconds` started at `start`, rounded up to the minute.
    [[nodiscard]] static Date endsAround(double seconds, Date start);
    [[nodiscard]] static Date startOfMinute(Date date);
    // The custom length's editor shows minutes as a time of day on 2000-01-01: minutes limited to 1 ... 1,439.
    [[nodiscard]] static Date timeOfDay(int minutes, const Calendar& calendar);
    [[nodiscard]] static int minutes(Date timeOfDay, const Calendar& calendar);

    bool operator==(const SessionDraft&) const = default;
};

} // namespace mirelund::app
