#pragma once

#include "Platform/FileEvents/FileEventSource.h"
#include "Platform/Runtime/SerialQueue.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace mirelund::platform {

// Tells when the system's time zone may have changed, from the files that name it: each change of what is at
// one of the paths (written, replaced as a link is by renaming a new one over it, touched or removed) calls
// `onChange` on the queue, once for the changes of one file that arrive together. Replacing the zone's data
// under the link's target is not heard.
//
// A path with nothing at it is not watched, and neither is one whose file went away with nothing in its place;
// the other paths still are. Destroying the watch stops it; the queue must outlive it.
class TimeZoneWatch {
public:
    // Where the system keeps its time zone: the link to the zone's data, and the zone's name.
    [[nodiscard]] static std::vector<std::filesystem::path> systemFiles() {
        return {"/etc/localtime", "/etc/timezone"};
    }

    explicit TimeZoneWatch(SerialQueue& queue, std::vector<std::filesystem::path> files = systemFiles());
    ~TimeZoneWatch();
    TimeZoneWatch(const TimeZoneWatch&) = delete;
    TimeZoneWatch& operator=(const TimeZoneWatch&) = delete;

    // Called once, on the queue. Fails, calling nothing ever, when no path can be watched, with the first path's error.
    [[nodiscard]] std::expected<void, FileEventError> start(std::function<void()> onChange);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
