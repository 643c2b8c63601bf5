/*
 * Checks that a logger hands its sink one record per call, in call order, each carrying the
 * logger's subsystem and category, and that formatLogLine turns such a record into one line of
 * text. The line tests need no sink, since they format records built by hand.
 */
#include "Platform/Log/Logger.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Testing/CaptureLogSink.h"

#include <gtest/gtest.h>

namespace mirelund::platform {
namespace {

TEST(Logger, WritesEachLevelToItsSinkInOrder) {
    auto sink = std::make_shared<testing::CaptureLogSink>();
    Logger logger(sink, "com.example.mirelund.daemon", "session");
    logger.info("started");
    logger.fault("stuck");
    logger.notice("ended");
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{"started", "stuck", "ended"}));
    EXPECT_EQ(sink->messages(LogLevel::fault), std::vector<std::string>{"stuck"});
    EXPECT_EQ(sink->records().front(),
              (LogRecord{"com.example.mirelund.daemon", "session", LogLevel::info, "started"}));
}

TEST(Logger, LiveLinesNameSubsystemCategoryAndLevel) {
    // The level notice is written as "default", while fault keeps its own name.
    EXPECT_EQ(formatLogLine({"com.example.mirelund.daemon", "ticker", LogLevel::notice, "tick"}),
              "com.example.mirelund.daemon[ticker] default: tick");
    EXPECT_EQ(formatLogLine({"s", "c", LogLevel::fault, "m"}), "s[c] fault: m");
}

TEST(Logger, LiveLinesSayWhatTheServiceManagerAndConnectionsDoHere) {
    // The rewording happens while the line is formatted, so callers log the shared text unchanged.
    // The last case repeats the word to show that each occurrence is replaced, not just the first.
    const struct {
        const char* logged;
        const char* written;
    } cases[] = {
        {"idle for 60s with no session \u2014 exiting; launchd starts us again on the next message",
         "idle for 60s with no session \u2014 exiting; systemd starts us again on the next message"},
        {"connection interrupted: the daemon exited; not asking until the doorbell rings",
         "connection interrupted: the daemon closed the connection, idle or exiting; not asking until the doorbell "
         "rings"},
        {"launchd, then launchd", "systemd, then systemd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(formatLogLine({"s", "c", LogLevel::notice, c.logged}), std::string("s[c] default: ") + c.written);
    }
}

} // namespace
} // namespace mirelund::platform
