#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/DaemonError.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/ScheduleRun.h"
#include "MirelundCore/Uuid.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace mirelund {

// The whole of the daemon's schedule state: the schedules in the order the user saved them, when each last
// started a session, and each one's latest runs. A value: the daemon loads, changes and stores it within one
// hold of its mutation lock.
//
// Entries of `lastFired` and `history` for identifiers that are not among the schedules are tolerated and
// dropped by the next `validated()` or `replacing`. Failures are `DaemonError` values; an operation that fails
// changes nothing.
struct ScheduleSet {
    static constexpr std::int64_t currentSchemaVersion = 5;
    static constexpr std::int64_t oldestReadableSchemaVersion = 1;
    static constexpr std::int64_t severalListsSince = 3;
    static constexpr std::int64_t breaksSince = 4;
    static constexpr std::int64_t appsSince = 5;
    static constexpr std::size_t maxHistory = 5;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::vector<Schedule> schedules;
    // The occurrence start at which each schedule last started a session.
    std::map<Uuid, Date> lastFired;
    // Each schedule's latest runs, oldest first, at most `maxHistory`.
    std::map<Uuid, std::vector<ScheduleRun>> history;

    // The oldest schema that can hold this content (2 to 5), which a writer records.
    [[nodiscard]] std::int64_t lowestSchemaVersion() const;
    [[nodiscard]] bool isEmpty() const { return schedules.empty(); }
    [[nodiscard]] std::optional<ScheduleRun> lastRun(const Uuid& scheduleID) const;
    // Adds a run to a schedule's history, keeping the latest `maxHistory`. A later outcome of the occurrence
    // that the last run belongs to replaces it only when it says more (a session started, or started without
    // its apps); otherwise nothing changes. Answers whether the set changed.
    [[nodiscard]] bool record(const ScheduleRun& run, const Uuid& scheduleID);

    // Every schedule validated, at most `Schedule::maxCount` with distinct identifiers, stamped with the
    // current schema, and the maps cut to the schedules that remain.
    [[nodiscard]] std::expected<ScheduleSet, DaemonError> validated() const;
    // The set that replaces this one when the user saves `saved` at `now`: validated as above, new or changed
    // break patterns and app lists checked in full, and each schedule's `effectiveFrom` set by the daemon —
    // kept while weekdays, start and duration stay as stored, else `now`. The maps of schedules that remain
    // are kept.
    [[nodiscard]] std::expected<ScheduleSet, DaemonError> replacing(std::span<const Schedule> saved, Date now) const;

    bool operator==(const ScheduleSet&) const = default;
};

MIRELUND_JSON_CODEC(ScheduleSet);

} // namespace mirelund
