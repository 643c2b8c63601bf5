/*
 * Formats a record as one line, swaps certain words for their Linux wording, and writes it to
 * standard error.
 */
#include "Platform/Log/StderrLogSink.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace mirelund::platform {
namespace {

// The daemon closes a connection that stays idle, so an interrupted one does not mean that it exited.
constexpr std::pair<std::string_view, std::string_view> kLinuxWords[] = {
    {"launchd", "systemd"},
    {"the daemon exited", "the daemon closed the connection, idle or exiting"},
};

void putLinuxWords(std::string& message) {
    for (const auto& [partWords, linuxWords] : kLinuxWords) {
        for (auto at = message.find(partWords); at != std::string::npos; at = message.find(partWords, at)) {
            message.replace(at, partWords.size(), linuxWords);
            // The search resumes behind the inserted text, so a replacement is never itself
            // searched for the same words.
            at += linuxWords.size();
        }
    }
}

} // namespace

std::string formatLogLine(const LogRecord& record) {
    std::string line;
    // The spare 16 covers 5 characters of punctuation and the longest level name, 7; a message
    // that grows through replacement may still reallocate.
    line.reserve(record.subsystem.size() + record.category.size() + record.message.size() + 16);
    line.append(record.subsystem).append("[").append(record.category).append("] ");
    auto message = record.message;
    putLinuxWords(message);
    line.append(levelName(record.level)).append(": ").append(message);
    return line;
}

void StderrLogSink::write(const LogRecord& record) {
    // Relies on the enumerators being declared in rising severity.
    if (record.level < threshold_) return;
    auto line = formatLogLine(record);
    line.push_back('\n');
    // Formatting is done before the lock, which covers only the write.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace mirelund::platform
