#include "Platform/Log/StderrLogSink.h"

#include <cstdio>

namespace mirelund::platform {

std::string formatLogLine(const LogRecord& record) {
    std::string line;
    line.reserve(record.subsystem.size() + record.category.size() + record.message.size() + 16);
    line.append(record.subsystem).append("[").append(record.category).append("] ");
    line.append(levelName(record.level)).append(": ").append(record.message);
    return line;
}

void StderrLogSink::write(const LogRecord& record) {
    if (record.level < threshold_) return;
    auto line = formatLogLine(record);
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace mirelund::platform
