#pragma once

#include "Platform/Log/Logger.h"

#include <mutex>

namespace mirelund::platform {

// The live sink: one line per record on standard error, which journald keeps for a service. Lines below
// `threshold` are dropped. Lines from different threads never interleave.
class StderrLogSink final : public LogSink {
public:
    explicit StderrLogSink(LogLevel threshold = LogLevel::info) : threshold_(threshold) {}
    void write(const LogRecord& record) override;

private:
    LogLevel threshold_;
    std::mutex mutex_;
};

// "subsystem[category] level: message", the form of a line on the live sink. The code logs what the service
// manager and the connections do in the words of the platform it was first written for; a line that leaves
// for the journal says what happens here: systemd starts the daemon, and a connection the filter sees end may
// only have been idle.
[[nodiscard]] std::string formatLogLine(const LogRecord& record);

} // namespace mirelund::platform
