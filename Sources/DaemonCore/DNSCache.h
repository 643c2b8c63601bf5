#pragma once

#include "DaemonCore/BoundedProcess.h"

#include <memory>
#include <string_view>

namespace mirelund::platform {
class LogSink;
}

// Flushes the host's name caches after the hosts file changed, so that names blocked or unblocked take effect
// at once. Hosts differ in which caches they run, so a tool that is not installed is expected and only noted at
// debug level; a tool that fails is logged as an error and the next one still runs. A flush never fails the
// operation that asked for it.
namespace mirelund::daemon::DNSCache {

struct FlushTool {
    std::string_view executable;
    std::string_view argument;
};

// The tools run by `flush`, in order.
inline constexpr FlushTool flushTools[] = {
    {"/usr/bin/resolvectl", "flush-caches"},
    {"/usr/sbin/nscd", "--invalidate=hosts"},
};

// Runs each flush tool through `run` with no input and the default time-out, then logs "flushed DNS cache" when
// at least one of them succeeded.
void flush(const BoundedProcess::Runner& run, const std::shared_ptr<platform::LogSink>& logSink);

} // namespace mirelund::daemon::DNSCache
