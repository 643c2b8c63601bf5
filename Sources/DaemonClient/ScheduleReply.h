#pragma once

#include "DaemonClient/DaemonConnectionError.h"
#include "MirelundCore/ScheduleSet.h"
#include "Platform/Ipc/Frame.h"

#include <optional>

namespace mirelund::app::ScheduleReply {

// The daemon's schedule answer: no blob is `emptyReply`, a blob that is no ScheduleSet `unreadableReply`.
[[nodiscard]] DaemonResult<ScheduleSet> decode(const std::optional<platform::Blob>& blob);

} // namespace mirelund::app::ScheduleReply
