#pragma once

#include "MirelundCore/FilterReport.h"
#include "MirelundCore/Uuid.h"

#include <cstdint>
#include <optional>

namespace mirelund {

// Whether the filter can block apps now, by the reports that arrived since the last ring: one arrived and the
// filter says it supports app rules (`capable`), one arrived without saying so (`outdated`), or none (`absent`).
enum class FilterAnswer { capable, outdated, absent };

// The daemon's record of the filter's reports. The daemon never asks the filter a question; it rings, and a
// report that arrives after the ring is the answer. Kept for the daemon's whole life and never reset, so a
// daemon that has just started knows nothing of the filter until its first report. No lock of its own.
class FilterPresence {
public:
    // From now on only a report that arrives later answers.
    void rang() { reportsAtRing_ = reports_; }
    // Takes in a report. Only an applied report of a capable filter with rules and a session records that
    // session as enforced; no other report clears what was recorded.
    void reported(FilterReport report);

    [[nodiscard]] FilterAnswer answer() const;
    // Whether the filter last reported enforcing the app rules of this session.
    [[nodiscard]] bool hasEnforced(const Uuid& sessionID) const { return enforcedSession_ == sessionID; }

    // How many reports arrived since the daemon started.
    [[nodiscard]] std::int64_t reports() const { return reports_; }
    [[nodiscard]] const std::optional<FilterReport>& latest() const { return latest_; }

    bool operator==(const FilterPresence&) const = default;

private:
    std::int64_t reports_ = 0;
    std::optional<FilterReport> latest_;
    std::int64_t reportsAtRing_ = 0;
    std::optional<Uuid> enforcedSession_;
};

} // namespace mirelund
