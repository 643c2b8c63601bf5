#pragma once

// Whether each weekly schedule still matches the user's block lists. A schedule carries copies of its lists'
// sites and apps, since the daemon starts it on its own; edits to the lists leave those copies behind.
// `link` says what is the matter with one schedule, `relinked` gives the re-pointed schedules that can simply
// be sent again, and `merged` folds them back into the complete list. Schedules whose lists were deleted,
// emptied or grew past the session limits are never changed here: the schedules pane explains them.
// Pure functions; any thread.

#include "AppFeature/Blocklists/Blocklist.h"
#include "MirelundCore/BlocklistRef.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ScheduleSet.h"

#include <span>
#include <variant>
#include <vector>

namespace mirelund::app {

namespace ScheduleSync {

// The verdict on one schedule.
struct Link {
    // The schedule re-pointed at its current lists: its references, sites and apps replaced.
    struct Stale {
        Schedule schedule;
        bool operator==(const Stale&) const = default;
    };
    // Its references whose list no longer exists, in the schedule's order.
    struct Missing {
        std::vector<BlocklistRef> lists;
        bool operator==(const Missing&) const = default;
    };
    // Its lists that exist but block nothing, in the saved order.
    struct Empty {
        std::vector<Blocklist> lists;
        bool operator==(const Empty&) const = default;
    };
    // The count that breaks a session limit, and which limit: sites are looked at first.
    struct OverLimit {
        enum class Kind { sites, apps };
        Kind kind = Kind::sites;
        std::size_t count = 0;
        bool operator==(const OverLimit&) const = default;
    };
    struct InStep {
        bool operator==(const InStep&) const = default;
    };

    std::variant<Stale, Missing, Empty, OverLimit, InStep> verdict;

    bool operator==(const Link&) const = default;
};

// The first of: missing lists, empty lists, too many sites, too many apps, stale copies; else in step.
[[nodiscard]] Link link(const Schedule& schedule, std::span<const Blocklist> lists);
// The re-pointed copy of every stale schedule, in the order given.
[[nodiscard]] std::vector<Schedule> relinked(std::span<const Schedule> schedules, std::span<const Blocklist> lists);
// `schedules` with each one whose identifier a change carries replaced by that change; as many schedules as
// given, in their order. A change for no schedule is ignored; of two changes for one schedule the last wins.
[[nodiscard]] std::vector<Schedule> merged(std::span<const Schedule> schedules, std::span<const Schedule> changes);

} // namespace ScheduleSync

// Whether any recorded run of the set started a block (ran, or ran without its apps).
[[nodiscard]] bool hasRunABlock(const ScheduleSet& set);

} // namespace mirelund::app
