#pragma once

// The application's in-process notices by name ("com.example.mirelund.app.schedulesChanged", the application
// becoming active, the clock or the time zone changing): a poster tells every observer of the name, and
// observers that only care that something happened re-read what they need.
//
// Main thread only: observers are called on the posting turn, in the order they were added, and carry no
// payload. An observer removed (its handle dropped or cancelled) is never called again, also when that
// happens while a post is under way; one added during a post is first called by the next post.

#include "Platform/Runtime/Cancellable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace mirelund::platform {

class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls `observer` on every post of `name` until the handle is dropped. The handle may outlive the centre.
    [[nodiscard]] Cancellable observe(std::string_view name, std::function<void()> observer);
    void post(std::string_view name);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The names the application's own host posts.
namespace Notifications {
inline constexpr std::string_view applicationDidBecomeActive = "applicationDidBecomeActive";
inline constexpr std::string_view systemClockDidChange = "systemClockDidChange";
inline constexpr std::string_view systemTimeZoneDidChange = "systemTimeZoneDidChange";
} // namespace Notifications

} // namespace mirelund::platform
