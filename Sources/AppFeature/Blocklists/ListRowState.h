#pragma once

// What the Lists pane says under each list's name: what the list holds, and at most one chip for what it is
// doing now (blocking in the running session, unable to start, or waiting for its next scheduled start).
// Everything here is a pure function of its inputs; nothing fails.
//
// A list counts as part of the running session only when that can be told for sure: for a session started by
// hand, from the lists recorded with that very session; for a scheduled one, from the schedule's list
// references. A list that is blocked shows its blocking chip whatever it holds now, since the session keeps
// the sites and apps it started with.

#include "AppFeature/Blocklists/Blocklist.h"
#include "DaemonClient/StartedLists.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/SessionState.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mirelund::app {

struct ListRowState {
    struct Chip {
        enum class Kind { blocking, cantStart, scheduled };
        Kind kind = Kind::blocking;
        std::string text;

        [[nodiscard]] static Chip blocking(std::string text) { return {Kind::blocking, std::move(text)}; }
        [[nodiscard]] static Chip cantStart(std::string text) { return {Kind::cantStart, std::move(text)}; }
        [[nodiscard]] static Chip scheduled(std::string text) { return {Kind::scheduled, std::move(text)}; }
        bool operator==(const Chip&) const = default;
    };

    std::string holds;
    std::optional<Chip> chip;

    // `schedules` absent: none have been read, which counts as none.
    [[nodiscard]] static ListRowState make(const Blocklist& list, const std::optional<SessionState>& session,
                                           bool isOnBreak, const std::optional<StartedLists>& started,
                                           const std::optional<std::vector<Schedule>>& schedules, Date now,
                                           const Calendar& calendar);
    // "Empty: add a website or an app", "3 websites", "1 app", "12 websites · 2 apps".
    [[nodiscard]] static std::string holdsText(long websites, long apps);
    // "During a block this list stops 0 websites and 1 app."
    [[nodiscard]] static std::string summary(long websites, long apps);
    // The lists the running session blocks; nothing when that cannot be told.
    [[nodiscard]] static std::optional<std::set<Uuid>>
    blockingIDs(const SessionState& session, const std::optional<StartedLists>& started,
                const std::optional<std::vector<Schedule>>& schedules);
    // The blocking chip's text for a list the session blocks. Sites are compared lower-cased, as the session
    // keeps them.
    [[nodiscard]] static std::string blocking(const Blocklist& list, const SessionState& session, bool isOnBreak);

    bool operator==(const ListRowState&) const = default;
};

} // namespace mirelund::app
