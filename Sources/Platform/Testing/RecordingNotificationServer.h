#pragma once

#include "Platform/Notifications/NotificationServer.h"

#include <mutex>
#include <vector>

namespace mirelund::platform::testing {

// A notification server that keeps every notice shown, numbering them from 1; while `reachable` is off it
// refuses every call, as when no server runs.
class RecordingNotificationServer final : public NotificationServer {
public:
    std::expected<void, NotificationError> reach() override {
        std::lock_guard lock(mutex_);
        if (!reachable_) return std::unexpected(NotificationError{"reach the notification server", "no server"});
        return {};
    }
    std::expected<std::uint32_t, NotificationError> notify(const ServerNotice& notice) override {
        std::lock_guard lock(mutex_);
        if (!reachable_) return std::unexpected(NotificationError{"show the notice", "no server"});
        shown_.push_back(notice);
        return static_cast<std::uint32_t>(shown_.size());
    }

    void setReachable(bool reachable) {
        std::lock_guard lock(mutex_);
        reachable_ = reachable;
    }
    [[nodiscard]] std::vector<ServerNotice> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    mutable std::mutex mutex_;
    bool reachable_ = true;
    std::vector<ServerNotice> shown_;
};

} // namespace mirelund::platform::testing
