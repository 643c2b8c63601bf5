#pragma once

#include "DaemonCore/RootFileError.h"
#include "MirelundCore/DaemonError.h"
#include "MirelundCore/SessionState.h"

#include <expected>
#include <optional>

namespace mirelund::daemon {

// Where the session coordinator keeps the running session between steps and across restarts.
class SessionPersisting {
public:
    virtual ~SessionPersisting() = default;

    // Whether a session file exists, readable or not.
    [[nodiscard]] virtual bool exists() const = 0;
    // The stored session, nothing when none is stored, or stateUnreadable.
    [[nodiscard]] virtual std::expected<std::optional<SessionState>, DaemonError> load() const = 0;
    [[nodiscard]] virtual std::expected<void, RootFileError> save(const SessionState& state) = 0;
    // Deletes the stored session; nothing stored counts as deleted.
    [[nodiscard]] virtual std::expected<void, RootFileError> remove() = 0;
};

} // namespace mirelund::daemon
