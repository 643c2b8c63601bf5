#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/AsyncStream.h"

#include <functional>
#include <string_view>
#include <variant>

namespace mirelund::app {

// The daemon's session doorbell as a stream of rings, so that whoever holds the session reads it again on a
// ring instead of polling. A ring carries nothing: it only says "read again".
struct SessionDoorbellClient {
    using Ring = std::monostate;

    // Callable from any thread. Each call registers afresh and gives a stream of its own, one element per ring;
    // rings that come while the reader is busy collapse into one pending ring. The registration lives as long
    // as the stream, which ends only when its reader stops or is cancelled.
    std::function<platform::AsyncStream<Ring>()> rings;

    // Hears the doorbell `name` of `doorbells` on `queue` (the main queue). A registration that fails is logged
    // at error level with the failure's code and gives a stream that has already ended.
    [[nodiscard]] static SessionDoorbellClient live(platform::Doorbells doorbells, platform::SerialQueue& queue,
                                                    platform::Logger log, std::string_view name);
    // What a substitute that supplies nothing gives: a report of the unsupplied operation, and an ended stream.
    [[nodiscard]] static SessionDoorbellClient unimplemented(IssueReporter reportIssue);
    // An ended stream, quietly.
    [[nodiscard]] static SessionDoorbellClient test();

    // The record is its own registry key: live on the daemon's doorbell under the environment's root, heard
    // on the main queue and logged in the "session-doorbell" category; no preview form of its own.
    using Value = SessionDoorbellClient;
    [[nodiscard]] static SessionDoorbellClient liveValue(const platform::DependencyValues& values);
    [[nodiscard]] static SessionDoorbellClient testValue(const platform::DependencyValues&) { return test(); }
};
inline constexpr platform::Dependency<SessionDoorbellClient> sessionDoorbell;

} // namespace mirelund::app
