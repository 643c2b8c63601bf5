#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Date.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace mirelund {

// What became of one occurrence of a schedule.
struct ScheduleRun {
    enum class Outcome {
        // Started a session.
        ran,
        // The schedule was paused when the occurrence came.
        paused,
        // Another session ran, or another schedule's occurrence was started instead.
        sessionRunning,
        // Less than a minute of the window was left, so nothing started.
        windowNearlyOver,
        // Started a session that blocks apps, but the filter did not confirm enforcing them in time.
        ranWithoutApps,
        // The schedule blocks apps only and the filter did not answer, so nothing started.
        noFilter,
    };

    // The start of the occurrence this run belongs to.
    Date occurrence;
    Outcome outcome = Outcome::ran;
    // The length of the session it started; nothing when it started none.
    std::optional<double> duration;

    bool operator==(const ScheduleRun&) const = default;
};

template <>
struct EnumCases<ScheduleRun::Outcome> {
    using Outcome = ScheduleRun::Outcome;
    static constexpr std::array cases{
        std::pair{Outcome::ran, std::string_view("ran")},
        std::pair{Outcome::paused, std::string_view("paused")},
        std::pair{Outcome::sessionRunning, std::string_view("sessionRunning")},
        std::pair{Outcome::windowNearlyOver, std::string_view("windowNearlyOver")},
        std::pair{Outcome::ranWithoutApps, std::string_view("ranWithoutApps")},
        std::pair{Outcome::noFilter, std::string_view("noFilter")},
    };
};

MIRELUND_JSON_CODEC(ScheduleRun);

} // namespace mirelund
