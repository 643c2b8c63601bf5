#pragma once

// What removing the background component came to, each outcome with its sentence for the person. Plain values;
// any thread.

#include "DaemonClient/DaemonInstallationStatus.h"
#include "DaemonClient/RegistrationFailure.h"

#include <expected>
#include <optional>
#include <string>

namespace mirelund::app {

// Why a removal that could not be confirmed put the component back.
enum class PutBackReason {
    // A marked block was in the hosts file once the component had gone.
    blockAppeared,
    // The hosts file could not be read then.
    hostsUnreadable,
    // No check showed it gone: each time it answered or refused the connection.
    stillRunning,
};

struct ComponentRemoval {
    using Registration = std::expected<DaemonInstallationStatus, RegistrationFailure>;

    enum class Case {
        // The system refused the unregistration; nothing else was done.
        notRemoved,
        // Unregistered, not confirmed gone or clean, and registered again with `setUpAgain`'s answer.
        putBack,
        // Gone, and the hosts file holds no complete marked block.
        removed,
    };

    Case is = Case::removed;
    RegistrationFailure failure;                          // of notRemoved
    PutBackReason reason = PutBackReason::stillRunning;   // of putBack
    Registration setUpAgain = DaemonInstallationStatus{}; // of putBack

    [[nodiscard]] static ComponentRemoval notRemoved(RegistrationFailure failure) {
        return {Case::notRemoved, std::move(failure), PutBackReason::stillRunning, DaemonInstallationStatus{}};
    }
    [[nodiscard]] static ComponentRemoval putBack(PutBackReason reason, Registration setUpAgain) {
        return {Case::putBack, {}, reason, std::move(setUpAgain)};
    }
    [[nodiscard]] static ComponentRemoval removed() { return {}; }

    // The person's sentence; nothing for `removed`.
    [[nodiscard]] std::optional<std::string> sentence() const;

    bool operator==(const ComponentRemoval&) const = default;
};

} // namespace mirelund::app
