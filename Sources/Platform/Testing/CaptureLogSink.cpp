/*
 * Collects log records in a vector behind one mutex, which writers and readers on different
 * threads share. Readers get copies in writing order.
 */
#include "Platform/Testing/CaptureLogSink.h"

namespace mirelund::platform::testing {

void CaptureLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> CaptureLogSink::records() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so the caller can walk it while other threads
    // write or clear.
    return records_;
}

std::vector<std::string> CaptureLogSink::messages(LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& record : records_)
        if (record.level == level) result.push_back(record.message);
    return result;
}

std::vector<std::string> CaptureLogSink::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& record : records_) result.push_back(record.message);
    return result;
}

void CaptureLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

} // namespace mirelund::platform::testing
