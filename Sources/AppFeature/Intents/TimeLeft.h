#pragma once

// The answer to "how long is left": from the daemon's health, the session read and the intent readings,
// whole minutes and one sentence, or the reason it cannot be told. Pure, on any thread.

#include "AppFeature/Intents/IntentStart.h"
#include "DaemonClient/DaemonHealthState.h"
#include "DaemonClient/SessionMonitor.h"

#include <expected>
#include <string>
#include <string_view>

namespace mirelund::app {

struct TimeLeft {
    struct Answer {
        // Rounded up; 1 when under a minute is left; 0 when no session runs.
        int minutes = 0;
        std::string sentence;

        bool operator==(const Answer&) const = default;
    };

    // Why it cannot be told, each with a fixed sentence.
    enum class CannotTell {
        notInstalled,
        notAnswering,
        finishingUpdate,
        restartNeeded,
        blockWithoutCountdown,
        cannotManageBlocks
    };

    static constexpr std::string_view noSession = "No session is running.";

    [[nodiscard]] static std::string_view sentence(CannotTell reason);
    // `notInstalled` never comes from here: the client answers it before it reads anything.
    [[nodiscard]] static std::expected<Answer, CannotTell>
    answer(const DaemonHealthState& health, const SessionRead& session, const IntentStart::Readings& readings);
};

} // namespace mirelund::app
