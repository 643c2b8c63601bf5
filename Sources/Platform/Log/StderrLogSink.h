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

// "subsystem[category] level: message", the form of a line on the live sink.
[[nodiscard]] std::string formatLogLine(const LogRecord& record);

} // namespace mirelund::platform
