/*
 * Checks that a flush launches resolvectl and then nscd through an injected runner, and what it
 * logs for the outcome of each. The first test feeds canned results to a recording runner and
 * compares launches and log records, in order, with a table. The second wraps the real launcher
 * instead, so the text that marks a tool as missing comes from an actual failed spawn.
 */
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

// Whole invocations are compared below, so the arguments, the empty optional and the 10 are pinned
// along with the path.
const Invocation kResolvectl{"/usr/bin/resolvectl", {"flush-caches"}, std::nullopt, 10};
const Invocation kNscd{"/usr/sbin/nscd", {"--invalidate=hosts"}, std::nullopt, 10};

[[nodiscard]] LogRecord dnsLine(LogLevel level, std::string message) {
    return {LogSubsystem::daemon(), "dns", level, std::move(message)};
}

TEST(DNSCache, RunsBothToolsWhateverEachReturnsAndSaysItFlushedOnlyWhenOneDid) {
    struct Case {
        const char* name;
        Result resolvectl;
        Result nscd;
        std::vector<LogRecord> lines;
    };
    const Result nscdMissing{Result::couldNotStart, "posix_spawn /usr/sbin/nscd: No such file or directory"};
    const Result resolvectlMissing{Result::couldNotStart, "posix_spawn /usr/bin/resolvectl: No such file or directory"};
    // The message decides how a failed start is logged: "No such file or directory" gives a debug
    // line, "Permission denied" an error. Error lines show a failed start as -1 and a timeout as
    // -2, while a real exit status such as 1 appears unchanged. An empty Result counts as success.
    const Case cases[] = {
        {"both succeed", {}, {}, {dnsLine(LogLevel::notice, "flushed DNS cache")}},
        {"one installed",
         resolvectlMissing,
         {},
         {dnsLine(LogLevel::debug, "/usr/bin/resolvectl is not installed"),
          dnsLine(LogLevel::notice, "flushed DNS cache")}},
        {"neither installed",
         resolvectlMissing,
         nscdMissing,
         {dnsLine(LogLevel::debug, "/usr/bin/resolvectl is not installed"),
          dnsLine(LogLevel::debug, "/usr/sbin/nscd is not installed")}},
        {"one cannot start for another reason",
         {Result::couldNotStart, "posix_spawn /usr/bin/resolvectl: Permission denied"},
         nscdMissing,
         {dnsLine(LogLevel::error, "/usr/bin/resolvectl exited -1: posix_spawn /usr/bin/resolvectl: Permission denied"),
          dnsLine(LogLevel::debug, "/usr/sbin/nscd is not installed")}},
        {"first times out, second exits nonzero",
         {Result::timedOut, "/usr/bin/resolvectl did not exit within 10 s"},
         {1, "nscd not running\n"},
         {dnsLine(LogLevel::error, "/usr/bin/resolvectl exited -2: /usr/bin/resolvectl did not exit within 10 s"),
          dnsLine(LogLevel::error, "/usr/sbin/nscd exited 1: nscd not running\n")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RecordingRunner tools;
        tools.answer(kResolvectl.executable, c.resolvectl);
        tools.answer(kNscd.executable, c.nscd);
        const auto sink = std::make_shared<platform::testing::CaptureLogSink>();

        DNSCache::flush(tools.runner(), sink);

        // nscd has to be launched even after resolvectl failed or timed out, and second.
        EXPECT_EQ(tools.invocations(), (std::vector<Invocation>{kResolvectl, kNscd}));
        EXPECT_EQ(sink->records(), c.lines);
    }
}

// The tools are looked for where this machine has none, through the live launcher, so that the test follows
// how a real launch describes a missing executable.
TEST(DNSCache, AToolThatIsNotInstalledIsNotAnError) {
    const auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    DNSCache::flush(
        [](const Invocation& invocation) {
            // The flush still holds the unprefixed path, so the log names /usr/bin/resolvectl
            // although /nonexistent/usr/bin/resolvectl was what failed to start.
            return BoundedProcess::run({"/nonexistent" + invocation.executable, invocation.arguments});
        },
        sink);
    EXPECT_EQ(sink->records(), (std::vector<LogRecord>{dnsLine(LogLevel::debug, "/usr/bin/resolvectl is not installed"),
                                                       dnsLine(LogLevel::debug, "/usr/sbin/nscd is not installed")}));
}

} // namespace
} // namespace mirelund::daemon
