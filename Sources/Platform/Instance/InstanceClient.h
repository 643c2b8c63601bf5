#pragma once

// Asks the user's running instance over its control socket: a second launch hands over its request, the keeper
// and the relocator ask whether the application runs and bring it forward. The instance must be this user's:
// a socket whose listener has another effective uid (SO_PEERCRED) is not asked. The call blocks the caller for
// at most its time limit and reads at most one short answer line.

#include "Platform/Instance/ControlRequest.h"
#include "Platform/Ipc/Socket.h"
#include "Platform/Runtime/SerialQueue.h"

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace mirelund::platform {

struct InstanceClientError {
    enum class Kind {
        // No socket, or no one listens at it: no instance runs.
        notRunning,
        // The listener is another user's.
        notOurs,
        // The instance took no request or gave no answer in time, or one that is not an answer.
        unanswered,
    };
    Kind kind = Kind::unanswered;
    std::string reason;

    bool operator==(const InstanceClientError&) const = default;
};

// The instance answers at once on its main queue; one that takes longer is too busy to count on.
inline constexpr Duration kInstanceAnswerLimit = std::chrono::seconds(1);

// A connection to the instance whose control folder is `folder`, once its listener is known to be this user's.
[[nodiscard]] std::expected<sockets::UniqueFd, InstanceClientError>
connectToInstance(const std::filesystem::path& folder);

// Sends `request` to the instance whose control folder is `folder` and answers that instance's process
// identifier once it has taken the request.
[[nodiscard]] std::expected<pid_t, InstanceClientError>
askInstance(const std::filesystem::path& folder, const ControlRequest& request, Duration limit = kInstanceAnswerLimit);

} // namespace mirelund::platform
