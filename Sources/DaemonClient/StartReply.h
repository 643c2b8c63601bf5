#pragma once

#include "MirelundCore/SessionState.h"
#include "Platform/Runtime/SerialQueue.h"

#include <optional>
#include <string>

namespace mirelund::app {

// What one start attempt came to, for the caller to put into words: accepted (with the daemon's state, when
// its reply carried one); not answered within the deadline it carries; refused with the daemon's own sentence;
// not confirmed, with the failure's sentence; answered by a daemon of another build; refused for want of the
// network filter while apps are to be blocked; or given up by the calling task.
struct StartReply {
    enum class Kind { started, unanswered, failed, unconfirmed, refused, filterNeeded, cancelled };

    Kind kind = Kind::cancelled;
    std::optional<SessionState> session; // of `started`
    platform::Duration deadline{0};      // of `unanswered`
    std::string sentence;                // of `failed` and `unconfirmed`

    [[nodiscard]] static StartReply started(std::optional<SessionState> session) {
        return {Kind::started, std::move(session), {}, {}};
    }
    [[nodiscard]] static StartReply unanswered(platform::Duration deadline) {
        return {Kind::unanswered, std::nullopt, deadline, {}};
    }
    [[nodiscard]] static StartReply failed(std::string sentence) {
        return {Kind::failed, std::nullopt, {}, std::move(sentence)};
    }
    [[nodiscard]] static StartReply unconfirmed(std::string sentence) {
        return {Kind::unconfirmed, std::nullopt, {}, std::move(sentence)};
    }
    [[nodiscard]] static StartReply of(Kind kind) { return {kind, std::nullopt, {}, {}}; }

    bool operator==(const StartReply&) const = default;
};

} // namespace mirelund::app
