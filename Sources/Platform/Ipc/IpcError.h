#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace mirelund::platform {

// An error as it crosses a connection: whose it is (`domain`), which one (`code`) and a sentence for people.
// A service's own errors travel in replies in this form; the connection's own failures use the domain below.
struct IpcError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;

    bool operator==(const IpcError&) const = default;
};

inline constexpr std::string_view kIpcErrorDomain = "com.example.mirelund.platform.ipc";

// The connection's own failures, in `kIpcErrorDomain`.
enum class IpcErrorCode : std::int64_t {
    // The connection was lost after it was made: the service ended, or a side broke the frame rules. The
    // next message makes a new one.
    interrupted = 1,
    // The connection could not be made, or its owner closed it; it takes no more messages.
    invalidated = 2,
    // The peer failed the check of who it is; the connection takes no more messages.
    peerRefused = 3,
    // No reply came within the caller's time limit; a reply that comes later is dropped.
    timedOut = 4,
    // The service let the request go without replying.
    unanswered = 5,
    // The message does not fit the connection's interface, or is larger than a frame may be.
    unsendable = 6,
};

[[nodiscard]] inline IpcError ipcError(IpcErrorCode code, std::string description) {
    return {std::string(kIpcErrorDomain), static_cast<std::int64_t>(code), std::move(description)};
}

[[nodiscard]] inline bool isIpcFailure(const IpcError& error, IpcErrorCode code) {
    return error.domain == kIpcErrorDomain && error.code == static_cast<std::int64_t>(code);
}

} // namespace mirelund::platform
