#pragma once

#include "DaemonCore/SessionCoordinator.h"
#include "DaemonService/FilterWatch.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Ipc/Listener.h"
#include "Platform/Log/Logger.h"

#include <memory>
#include <mutex>
#include <optional>

namespace mirelund::daemon {

// Answers the rules interface for every connection of the filter: hands it the coordinator's rule set and
// takes in its reports. A report that is oversized or does not decode is logged and dropped whole; the
// previous report, its age and the watch's presence stay as they were.
//
// The latest report sits behind a lock of its own, never held together with the watch's, so reports, fetches
// and health answers may run at the same time on any threads. A fetch never waits for the coordinator's
// mutation lock. Report ages are measured on the monotonic clock, so a wall clock set back cannot make a
// silent filter look fresh.
class FilterRulesHandler {
public:
    struct Collaborators {
        // Only its rule set is read.
        const SessionCoordinator& coordinator;
        FilterWatch& watch;
        // Only `continuous` is read.
        const TimeSource& clock;
        std::shared_ptr<platform::LogSink> logSink;
    };

    explicit FilterRulesHandler(Collaborators collaborators);
    FilterRulesHandler(const FilterRulesHandler&) = delete;
    FilterRulesHandler& operator=(const FilterRulesHandler&) = delete;

    // Answers one message of the rules interface; a report is one-way, so its reply is left unsent.
    void handle(platform::Request request);

    // The current rule set's JSON, or no data when it cannot be encoded.
    [[nodiscard]] platform::ReplyContents currentRules() const;
    // Takes in the JSON of one report.
    void report(const platform::Blob& data);
    // The latest report and its age in seconds; none before the first report this process took.
    [[nodiscard]] std::optional<FilterStatus> status() const;

private:
    struct Arrival {
        FilterReport report;
        double at = 0; // TimeSource::continuous
    };

    const SessionCoordinator& coordinator_;
    FilterWatch& watch_;
    const TimeSource& clock_;
    platform::Logger log_;

    mutable std::mutex lastReportLock_;
    std::optional<Arrival> lastReport_;
};

} // namespace mirelund::daemon
