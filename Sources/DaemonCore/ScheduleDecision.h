#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/Uuid.h"

#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace mirelund::daemon {

// Why a schedule whose window is open does not start. When several apply, the first in this order is given.
enum class ScheduleSkipReason {
    // The schedule is disabled.
    paused,
    // It already started a session for this occurrence or a later one.
    alreadyFired,
    // Less than a minute of the window is left.
    windowNearlyOver,
    // A session is running, or another schedule starts one now.
    sessionRunning,
};

// Which schedule starts a session now, and why each other schedule whose window is open does not. A schedule
// whose window is closed appears in neither; the one that starts is never among the skipped.
struct ScheduleDecision {
    struct Start {
        Schedule schedule;
        // The start of the occurrence whose window is open now.
        Date occurrence;
        // What is left of that window, so the session ends when the window closes.
        double duration = 0;
        // How late the start is against the window's opening; never negative.
        double offset = 0;

        bool operator==(const Start&) const = default;
    };

    std::optional<Start> start;
    std::map<Uuid, ScheduleSkipReason> skipped;

    static const ScheduleDecision nothingToDo;

    bool operator==(const ScheduleDecision&) const = default;
};

inline const ScheduleDecision ScheduleDecision::nothingToDo{};

} // namespace mirelund::daemon

namespace mirelund {

// The case names are the reasons' text in log lines.
template <>
struct EnumCases<daemon::ScheduleSkipReason> {
    using Reason = daemon::ScheduleSkipReason;
    static constexpr std::array cases{
        std::pair{Reason::paused, std::string_view("paused")},
        std::pair{Reason::alreadyFired, std::string_view("alreadyFired")},
        std::pair{Reason::windowNearlyOver, std::string_view("windowNearlyOver")},
        std::pair{Reason::sessionRunning, std::string_view("sessionRunning")},
    };
};

} // namespace mirelund
