/*
 * Sits at both ends of a failed request: readingError sorts an incoming error into the variant of
 * failures, and describe turns whichever failure is held into a sentence. Anything readingError
 * does not recognize stays an error object, so its own description still reaches the reader.
 */
#include "DaemonClient/DaemonConnectionError.h"

#include "DaemonClient/Unimplemented.h"
#include "MirelundCore/ServiceProtocols.h"

#include <chrono>
#include <type_traits>

namespace mirelund::app {

std::string DaemonConnectionError::description() const {
    switch (kind) {
    case Kind::timedOut:
        // Whole seconds only, with the fraction cut off: a limit of 10 s reads "10 seconds", and
        // 1.5 s would read "1 seconds".
        return "The background component didn't answer within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds.";
    case Kind::notConnected: return "Not connected to the background component.";
    case Kind::emptyReply: return "The background component returned no data.";
    case Kind::unreadableReply: return "The background component sent an answer this version of Mirelund can't read.";
    case Kind::refused: return "The background component running is from another version of Mirelund.";
    }
    return {};
}

std::string describe(const DaemonRequestError& error) {
    return std::visit(
        [](const auto& failure) -> std::string {
            using Failure = std::decay_t<decltype(failure)>;
            // The tests run at compile time, since the alternatives share no common member. The
            // last branch serves DecodeError and EncodeError; an alternative added to the variant
            // needs a describe() or a branch of its own.
            if constexpr (std::is_same_v<Failure, DaemonConnectionError>) return failure.description();
            else if constexpr (std::is_same_v<Failure, DaemonError>) return message(failure);
            else if constexpr (std::is_same_v<Failure, ErrorObject>) return failure.description;
            else if constexpr (std::is_same_v<Failure, UnimplementedOperation>) return unimplementedIssue(failure.name);
            else return failure.describe();
        },
        error);
}

DaemonRequestError readingError(const platform::IpcError& error) {
    const auto object = toErrorObject(error);
    // Known daemon codes are tried first, so such an error keeps its precise case and the refusal
    // test sees only the rest.
    if (auto known = daemonErrorFrom(object)) return *known;
    if (platform::isIpcFailure(error, platform::IpcErrorCode::peerRefused)) {
        return DaemonConnectionError{DaemonConnectionError::Kind::refused};
    }
    return object;
}

} // namespace mirelund::app
