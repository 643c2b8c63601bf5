#pragma once

#include "AppFeature/MenuBar/CoverageChip.h"
#include "DaemonClient/PrivateRelayClient.h"

#include <optional>
#include <string>

namespace mirelund::app {

// Whether Safari is covered, as the Coverage pane says it at the top of its "Safari and iCloud Private Relay"
// section: only a running Private Relay carries Safari's name lookups past the hosts-file block, and then only
// the network filter, when it enforces the rules, stops Safari's connections. Pure; every combination has a
// record.
struct SafariCoverage {
    enum class Tone { covered, uncovered };

    Tone tone = Tone::covered;
    std::string headline;
    std::string explanation;
    // What the person can do; only while Safari is not covered.
    std::optional<std::string> remedy;

    [[nodiscard]] static SafariCoverage make(const PrivateRelayStatus& relay, FilterCoverage filter);

    bool operator==(const SafariCoverage&) const = default;
};

} // namespace mirelund::app
