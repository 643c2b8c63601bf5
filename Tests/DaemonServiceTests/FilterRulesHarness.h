#pragma once

// The filter rules handler over the coordinator harness and a filter watch on the same settable clock, as the
// daemon's start-up wires them.

#include "DaemonCoreTests/CoordinatorHarness.h"
#include "DaemonService/FilterRulesHandler.h"
#include "DaemonService/FilterWatch.h"

#include <memory>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {

class FilterRulesTest : public CoordinatorTest {
protected:
    // What the handler and the listener logged, at `level`, in order.
    [[nodiscard]] std::vector<std::string> filterLines(platform::LogLevel level) const {
        std::vector<std::string> lines;
        for (const auto& record : sink->records()) {
            if (record.category == "filter-rules" && record.level == level) lines.push_back(record.message);
        }
        return lines;
    }

    int filterRings = 0;
    FilterWatch watch{{
        .ringFilter = [this] { ++filterRings; },
        .monotonic = [this] { return clock.continuous(); },
        .sleep = [this](double seconds) { clock.advance(seconds); },
    }};
    std::shared_ptr<FilterRulesHandler> handler =
        std::make_shared<FilterRulesHandler>(FilterRulesHandler::Collaborators{
            .coordinator = *coordinator,
            .watch = watch,
            .clock = clock,
            .logSink = sink,
        });
};

} // namespace mirelund::daemon::testing
