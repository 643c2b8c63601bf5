#include "DaemonCore/DNSCache.h"

#include "DaemonCoreTests/RecordingRunner.h"
#include "MirelundCore/Identities.h"
#include "Platform/Testing/CaptureLogSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mirelund::daemon {
namespace {

using BoundedProcess::Invocation;
using BoundedProcess::Result;
using platform::LogLevel;
using platform::LogRecord;

const Invocation kResolvectl{"/usr/bin/resolvectl", {"flush-caches"}, std::nullopt, 10};
const Invocation kNscd{"/usr/sbin/nscd", {"--invalidate=hosts"}, std::nullopt, 10};

[[nodiscard]] LogRecord dnsLine(LogLevel level, std::string message) {
    return {LogSubsystem::daemon(), "dns", level, std::move(message)};
}

TEST(DNSCache, RunsBothToolsWhateverEachReturnsAndLogsTheFailures) {
    struct Case {
        const char* name;
        Result resolvectl;
        Result nscd;
        std::vector<LogRecord> lines;
    };
    const Result missing{Result::couldNotStart, "posix_spawn /usr/sbin/nscd: No such file or directory"};
    const Case cases[] = {
        {"both succeed", {}, {}, {dnsLine(LogLevel::notice, "flushed DNS cache")}},
        {"both missing", {Result::couldNotStart, "not there"}, missing,
         {dnsLine(LogLevel::error, "/usr/bin/resolvectl exited -1: not there"),
          dnsLine(LogLevel::error, "/usr/sbin/nscd exited -1: posix_spawn /usr/sbin/nscd: No such file or directory"),
          dnsLine(LogLevel::notice, "flushed DNS cache")}},
        {"first times out, second exits nonzero",
         {Result::timedOut, "/usr/bin/resolvectl did not exit within 10 s"}, {1, "nscd not running\n"},
         {dnsLine(LogLevel::error, "/usr/bin/resolvectl exited -2: /usr/bin/resolvectl did not exit within 10 s"),
          dnsLine(LogLevel::error, "/usr/sbin/nscd exited 1: nscd not running\n"),
          dnsLine(LogLevel::notice, "flushed DNS cache")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RecordingRunner tools;
        tools.answer(kResolvectl.executable, c.resolvectl);
        tools.answer(kNscd.executable, c.nscd);
        const auto sink = std::make_shared<platform::testing::CaptureLogSink>();

        DNSCache::flush(tools.runner(), sink);

        EXPECT_EQ(tools.invocations(), (std::vector<Invocation>{kResolvectl, kNscd}));
        EXPECT_EQ(sink->records(), c.lines);
    }
}

} // namespace
} // namespace mirelund::daemon
