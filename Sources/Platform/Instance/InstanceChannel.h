#pragma once

// The running application's control socket: it makes this process the user's one instance, and takes the
// requests of a second launch, the keeper and the relocator (see ControlRequest.h).
//
// Who is the instance: the one process that holds the lock of the control folder (InstanceLock), so two
// launches at once never both become it; the socket is bound only once the lock is held, replacing one that a
// crashed instance left. The folder must be the user's own real folder that no one else may enter: a link, a
// folder of another owner or one open to others is refused rather than mended, since someone else may have
// made it. The socket's own mode does not matter: the folder keeps other users from reaching it.
//
// Who is served, trusting no one: each connection's peer must have this process's effective uid by SO_PEERCRED,
// checked before a byte of it is read. Per connection exactly one request line of at most `kMaxRequestBytes`,
// whole within `kRequestTimeLimit` of the accept, with nothing after it; at most `kMaxConnections` at once and
// `kMaxConnectionsPerSecond` accepted in a second. Anything else is closed unanswered, and logged as an error
// (at most `kLoggedRefusals` such lines a minute, then their count).
//
// Threads: everything runs on the queue given, the application's main queue: the accepting, the reading, the
// timers and `onRequest`, which is handed each valid request before its answer ("ok" and this process's
// identifier) is written. Create and destroy the channel on that queue, or while it does not run. Destroying it
// closes every connection and removes the socket; the lock goes with it.
//
// An intent request is not answered "ok": its connection is handed whole to `onConversation`, which says the
// outcome itself. At most `kMaxConversations` are held at once; one more, or an intent with no handler, is
// closed unanswered.

#include "Platform/Instance/ControlConversation.h"
#include "Platform/Instance/ControlRequest.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirelund::platform {

struct InstanceChannelError {
    enum class Kind {
        // Another process of this user is the instance: forward the request to it.
        heldByAnother,
        // The folder is not fit to hold the socket, or a call failed.
        unusable,
    };
    Kind kind = Kind::unusable;
    std::string reason;

    bool operator==(const InstanceChannelError&) const = default;
};

class InstanceChannel {
public:
    // A request word and a link of the longest kind, with room to spare.
    static constexpr std::size_t kMaxRequestBytes = 4096;
    // A local client writes its line at once; a peer that has not within this is not one of ours.
    static constexpr Duration kRequestTimeLimit = std::chrono::seconds(2);
    // The keeper, a relocation and a launch or two may come together; more is a runaway.
    static constexpr std::size_t kMaxConnections = 8;
    // The keeper asks once a second; a person launches far less often.
    static constexpr std::size_t kMaxConnectionsPerSecond = 20;
    static constexpr std::size_t kLoggedRefusals = 5;
    // A person runs the command now and then; a script may run a couple at once.
    static constexpr std::size_t kMaxConversations = 4;

    using RequestHandler = std::function<void(const ControlRequest&)>;
    using ConversationHandler = std::function<void(const ControlRequest&, std::shared_ptr<ControlConversation>)>;

    struct Settings {
        // Usually controlFolder() of the environment.
        std::filesystem::path folder;
        SerialQueue& queue;
        RequestHandler onRequest;
        Logger log;
        ConversationHandler onConversation = {};
    };

    [[nodiscard]] static std::expected<std::unique_ptr<InstanceChannel>, InstanceChannelError> claim(Settings settings);

    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    struct Core;

private:
    explicit InstanceChannel(std::shared_ptr<Core> core);

    std::shared_ptr<Core> core_;
};

} // namespace mirelund::platform
