#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/DaemonError.h"
#include "MirelundCore/ErrorObject.h"
#include "Platform/Ipc/IpcError.h"
#include "Platform/Runtime/SerialQueue.h"

#include <expected>
#include <string>
#include <variant>

namespace mirelund::app {

// The application's own failures of a daemon request, each with a fixed sentence.
struct DaemonConnectionError {
    enum class Kind { timedOut, notConnected, emptyReply, unreadableReply, refused };

    Kind kind = Kind::notConnected;
    platform::Duration limit{0}; // of `timedOut` only

    [[nodiscard]] static DaemonConnectionError timedOut(platform::Duration limit) { return {Kind::timedOut, limit}; }
    [[nodiscard]] std::string description() const;

    bool operator==(const DaemonConnectionError&) const = default;
};

// A client operation that a test or preview form left unsupplied, by its name
// ("DaemonSessionClient.startSession").
struct UnimplementedOperation {
    std::string name;

    bool operator==(const UnimplementedOperation&) const = default;
};

// Why a daemon request failed: the application's own reason; the daemon's refusal; an error object passed on
// as it came (a transport failure, or a daemon error whose code this version does not know); the health
// answer's decoding failure; a request that has no JSON form; or, in a test, an operation nobody supplied.
using DaemonRequestError =
    std::variant<DaemonConnectionError, DaemonError, ErrorObject, DecodeError, EncodeError, UnimplementedOperation>;

template <class T>
using DaemonResult = std::expected<T, DaemonRequestError>;

// The failure's sentence for people: a connection error's own, the daemon's sentence for its refusal, or the
// description the error carries.
[[nodiscard]] std::string describe(const DaemonRequestError& error);

// Reads an error that came back from the daemon or the transport: a daemon error of a known code becomes its
// case, a peer that failed the check becomes `refused`, and anything else passes unchanged.
[[nodiscard]] DaemonRequestError readingError(const platform::IpcError& error);

} // namespace mirelund::app
