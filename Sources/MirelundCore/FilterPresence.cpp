/*
 * Judges the filter by comparing a running report count with the count saved at the last ring.
 */
#include "MirelundCore/FilterPresence.h"

namespace mirelund {

void FilterPresence::reported(FilterReport report) {
    ++reports_;
    if (report.supportsApps == true && report.outcome == FilterReport::Outcome::applied && report.ruleCount > 0 &&
        report.sessionID)
        enforcedSession_ = report.sessionID;
    latest_ = std::move(report);
}

FilterAnswer FilterPresence::answer() const {
    // With three reports at the ring, the answer stays absent until a fourth arrives.
    if (reports_ <= reportsAtRing_ || !latest_) return FilterAnswer::absent;
    return latest_->supportsApps == true ? FilterAnswer::capable : FilterAnswer::outdated;
}

} // namespace mirelund
