#pragma once

#include "DaemonClient/DaemonConnectionError.h"
#include "MirelundCore/DaemonHealth.h"

#include <optional>
#include <string>

namespace mirelund::app {

// The application's reading of a health check: the daemon's answer, a sentence for why it could not be read,
// nothing read yet, or a daemon of another build.
struct DaemonHealthState {
    enum class Kind { ok, unreachable, unknown, refused };

    Kind kind = Kind::unknown;
    std::optional<DaemonHealth> health; // of `ok`
    std::string sentence;               // of `unreachable`

    [[nodiscard]] static DaemonHealthState ok(DaemonHealth health) { return {Kind::ok, std::move(health), {}}; }
    [[nodiscard]] static DaemonHealthState unreachable(std::string sentence) {
        return {Kind::unreachable, std::nullopt, std::move(sentence)};
    }
    [[nodiscard]] static DaemonHealthState refused() { return {Kind::refused, std::nullopt, {}}; }

    // `ok` for an answer, `refused` for the connection's `refused`, and `unreachable` with the error's sentence
    // for any other failure.
    [[nodiscard]] static DaemonHealthState answer(const DaemonResult<DaemonHealth>& answer);

    bool operator==(const DaemonHealthState&) const = default;
};

} // namespace mirelund::app
