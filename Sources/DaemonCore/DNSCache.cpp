#include "DaemonCore/DNSCache.h"

#include "MirelundCore/Identities.h"
#include "Platform/Log/Logger.h"

#include <fmt/format.h>

namespace mirelund::daemon::DNSCache {

void flush(const BoundedProcess::Runner& run, const std::shared_ptr<platform::LogSink>& logSink) {
    const platform::Logger log(logSink, LogSubsystem::daemon(), "dns");
    for (const auto& tool : flushTools) {
        const auto result = run({std::string(tool.executable), {std::string(tool.argument)}});
        if (result.status != 0) {
            log.error(fmt::format("{} exited {}: {}", tool.executable, result.status, result.output));
        }
    }
    log.notice("flushed DNS cache");
}

} // namespace mirelund::daemon::DNSCache
