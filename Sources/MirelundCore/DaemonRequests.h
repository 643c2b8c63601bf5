#pragma once

#include "MirelundCore/AppRule.h"
#include "MirelundCore/BreakPattern.h"
#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace mirelund {

// What a new session is to block and for how long. Decoding checks only the shape; the daemon validates the
// names, the length, the breaks and the apps when it starts the session.
struct StartSessionRequest {
    std::vector<std::string> domains;
    // Seconds.
    double duration = 0;
    // Absent for a session without breaks.
    std::optional<BreakPattern> breaks;
    std::vector<AppRule> apps;

    bool operator==(const StartSessionRequest&) const = default;
};

// Time to add to the running session. `from` is the total the caller last saw, so that the daemon extends only
// the session the caller meant and a repeated request adds nothing.
struct ExtendSessionRequest {
    Uuid sessionID;
    // Seconds.
    double from = 0;
    // Seconds.
    double by = 0;

    bool operator==(const ExtendSessionRequest&) const = default;
};

MIRELUND_JSON_CODEC(StartSessionRequest);
MIRELUND_JSON_CODEC(ExtendSessionRequest);

} // namespace mirelund
