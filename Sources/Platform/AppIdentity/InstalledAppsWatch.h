#pragma once

// The installed apps (InstalledApps) kept current while a program runs: `start` indexes them once, on the
// calling thread, and then watches the system's application folders, every folder below them (at most
// `folderLimit` in all) and, for one not there yet, the nearest folder above it that is, where only a change
// of the entry on the way down to it counts. After a change the apps are indexed again, on `queue`, once
// `debounce` has passed without another change, or at the latest `4 × debounce` after the first change of a
// burst, so that no stream of changes holds the index back or makes it work more than once in each `debounce`. The watches are set again before each index, so nothing
// that changes while it runs goes unheard. `onIndexed` is called on `queue` after each new index is in place.
//
// `current` is safe from any thread and gives the index in place, which stays valid for as long as the caller
// holds it. When the folders cannot be watched (no inotify left), the first index stands and the failure is
// passed to `onIndexed`'s log line. `queue`, `digests` and the watch must outlive the work they hand the queue;
// destroying the watch stops it.

#include "Platform/AppIdentity/InstalledApps.h"
#include "Platform/Runtime/SerialQueue.h"

#include <functional>
#include <memory>
#include <string>

namespace mirelund::platform {

class InstalledAppsWatch {
public:
    static constexpr std::size_t folderLimit = 256;

    // Says how many apps the new index holds, or why the folders are not watched.
    using Indexed = std::function<void(const std::string& line)>;

    InstalledAppsWatch(SystemRoot root, ExecutableDigests& digests, SerialQueue& queue, Duration debounce,
                       Indexed onIndexed);
    ~InstalledAppsWatch();
    InstalledAppsWatch(const InstalledAppsWatch&) = delete;
    InstalledAppsWatch& operator=(const InstalledAppsWatch&) = delete;

    void start();
    [[nodiscard]] std::shared_ptr<const InstalledApps> current() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
