/*
 * Decodes the daemon's optional JSON reply into a ScheduleSet, so that an absent blob and an
 * undecodable one reach the caller as two different errors.
 */
#include "DaemonClient/ScheduleReply.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund::app::ScheduleReply {

DaemonResult<ScheduleSet> decode(const std::optional<platform::Blob>& blob) {
    if (!blob) return std::unexpected(DaemonConnectionError{DaemonConnectionError::Kind::emptyReply});
    auto set = decodeJsonText<ScheduleSet>(*blob);
    if (!set) return std::unexpected(DaemonConnectionError{DaemonConnectionError::Kind::unreadableReply});
    return std::move(*set);
}

} // namespace mirelund::app::ScheduleReply
