#pragma once

#include "Platform/Log/Logger.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirelund::platform::testing {

// Keeps every record written to it, so that a test can assert the exact lines an engine logged.
class CaptureLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;

    [[nodiscard]] std::vector<LogRecord> records() const;
    // The messages of the records at `level`, in the order they were written.
    [[nodiscard]] std::vector<std::string> messages(LogLevel level) const;
    // Every message, whatever its level, in the order written.
    [[nodiscard]] std::vector<std::string> messages() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

} // namespace mirelund::platform::testing
