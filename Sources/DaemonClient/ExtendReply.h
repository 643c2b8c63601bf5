#pragma once

#include "MirelundCore/DaemonError.h"
#include "MirelundCore/SessionState.h"

#include <optional>
#include <string>

namespace mirelund::app {

// What one extend attempt came to: extended to the state it carries; refused for the daemon's reason; refused
// with a code this build does not know (its description); not confirmed (no state, no answer in time, no
// connection, or a daemon of another build); the session named is no longer the running one; no session runs;
// or given up by the calling task.
struct ExtendReply {
    enum class Kind { extended, refused, unrecognized, notConfirmed, changed, ended, cancelled };

    Kind kind = Kind::cancelled;
    std::optional<SessionState> session; // of `extended`
    std::optional<DaemonError> refusal;  // of `refused`
    std::string description;             // of `unrecognized`

    [[nodiscard]] static ExtendReply extended(SessionState session) {
        return {Kind::extended, std::move(session), std::nullopt, {}};
    }
    [[nodiscard]] static ExtendReply refused(DaemonError refusal) { return {Kind::refused, std::nullopt, refusal, {}}; }
    [[nodiscard]] static ExtendReply unrecognized(std::string description) {
        return {Kind::unrecognized, std::nullopt, std::nullopt, std::move(description)};
    }
    [[nodiscard]] static ExtendReply of(Kind kind) { return {kind, std::nullopt, std::nullopt, {}}; }

    bool operator==(const ExtendReply&) const = default;
};

} // namespace mirelund::app
