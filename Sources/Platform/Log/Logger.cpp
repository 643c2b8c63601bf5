/*
 * Turns a message into a record carrying the logger's subsystem and category and hands it to the
 * shared sink.
 */
#include "Platform/Log/Logger.h"

namespace mirelund::platform {

std::string_view levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "default";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    // Reached only by a value that is none of the enumerators; it gets the same name as notice.
    return "default";
}

Logger::Logger(std::shared_ptr<LogSink> sink, std::string subsystem, std::string category)
    : sink_(std::move(sink)), subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::log(LogLevel level, std::string_view message) const {
    if (!sink_) return;
    sink_->write(LogRecord{subsystem_, category_, level, std::string(message)});
}

} // namespace mirelund::platform
