#pragma once

// Which body the popover shows between its header and its footer: the running session, the onboarding steps,
// the card of an update being finished, or the set-up page. Two values are equal only when their sessions are
// equal field by field, so any change of the running session counts as a change of content.

#include "MirelundCore/SessionState.h"

#include <variant>

namespace mirelund::app {

struct PopoverContent {
    enum class Kind { session, onboarding, finishingUpdate, setup };

    Kind kind = Kind::setup;
    std::optional<SessionState> session; // of `session`

    [[nodiscard]] static PopoverContent running(SessionState session) { return {Kind::session, std::move(session)}; }
    [[nodiscard]] static PopoverContent of(Kind kind) { return {kind, std::nullopt}; }

    bool operator==(const PopoverContent&) const = default;
};

} // namespace mirelund::app
