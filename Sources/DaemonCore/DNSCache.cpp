/*
 * Runs the flush tools one after another through the caller's runner and sorts each result into
 * flushed, not installed or failed. Outcomes reach the log only, and one success is enough for the
 * closing notice.
 */
#include "DaemonCore/DNSCache.h"

#include "MirelundCore/Identities.h"
#include "Platform/Log/Logger.h"

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace mirelund::daemon::DNSCache {
namespace {

// A launch that failed because the executable is not there, as BoundedProcess describes it.
[[nodiscard]] bool notInstalled(const BoundedProcess::Result& result) {
    static const std::string missing = ": " + std::generic_category().message(ENOENT);
    // Both tests are needed: couldNotStart alone also covers launches that failed for another
    // reason, which flush logs as errors. The text must end in the system's ENOENT message, as in
    // ": No such file or directory".
    return result.status == BoundedProcess::Result::couldNotStart && result.output.ends_with(missing);
}

} // namespace

void flush(const BoundedProcess::Runner& run, const std::shared_ptr<platform::LogSink>& logSink) {
    const platform::Logger log(logSink, LogSubsystem::daemon(), "dns");
    bool flushed = false;
    for (const auto& tool : flushTools) {
        const auto result = run({std::string(tool.executable), {std::string(tool.argument)}});
        if (result.status == 0) {
            flushed = true;
        } else if (notInstalled(result)) {
            log.debug(fmt::format("{} is not installed", tool.executable));
        } else {
            log.error(fmt::format("{} exited {}: {}", tool.executable, result.status, result.output));
        }
    }
    if (flushed) log.notice("flushed DNS cache");
}

} // namespace mirelund::daemon::DNSCache
