#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace mirelund::platform {

// The five levels of the system log. `notice` is the platform's default level.
enum class LogLevel { debug, info, notice, error, fault };

[[nodiscard]] std::string_view levelName(LogLevel level);

// One line as it reaches a sink.
struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::notice;
    std::string message;

    bool operator==(const LogRecord&) const = default;
};

// Where log lines go. A sink may be written from any thread at any time and must never block for long or
// fail loudly: logging is never the reason an operation fails.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// A named logger for one subsystem and category. Cheap to copy; every copy writes to the same sink, which the
// logger keeps alive.
class Logger {
public:
    Logger(std::shared_ptr<LogSink> sink, std::string subsystem, std::string category);

    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }
    void log(LogLevel level, std::string_view message) const;

    [[nodiscard]] const std::string& subsystem() const { return subsystem_; }
    [[nodiscard]] const std::string& category() const { return category_; }
    [[nodiscard]] const std::shared_ptr<LogSink>& sink() const { return sink_; }

private:
    std::shared_ptr<LogSink> sink_;
    std::string subsystem_;
    std::string category_;
};

} // namespace mirelund::platform
