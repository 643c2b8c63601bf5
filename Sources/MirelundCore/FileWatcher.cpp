#include "MirelundCore/FileWatcher.h"

#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Identities.h"
#include "Platform/FileEvents/FileEventSource.h"
#include "Platform/FileEvents/FileStamp.h"

#include <fmt/format.h>

#include <cerrno>
#include <expected>
#include <mutex>
#include <optional>

namespace mirelund {
namespace {

enum class Notify { no, yes };

} // namespace

// Touched only on the queue, except that the last owner may destroy it elsewhere once no work of the queue
// holds it. Work handed to the queue holds it weakly.
struct FileWatcher::State : std::enable_shared_from_this<State> {
    // An open event source and the queue's watch on it. The watch is declared last so that it is disarmed
    // before the descriptor closes.
    struct EventSource {
        platform::FileEventSource events;
        platform::Cancellable watch;
    };

    State(std::filesystem::path watched, platform::SerialQueue& workQueue, platform::Duration quietPeriod,
          Callback callback, std::shared_ptr<platform::LogSink> logSink)
        : path(std::move(watched)), queue(workQueue), debounce(quietPeriod), onChange(std::move(callback)),
          log(std::move(logSink), LogSubsystem::daemon(), "watcher") {}

    // Work that runs `step` on this state while it is still owned, and does nothing afterwards.
    template <typename Step>
    platform::Work weakly(Step step) {
        return [weak = weak_from_this(), step] {
            if (auto self = weak.lock()) step(*self);
        };
    }

    // Every event re-opens the path, so that the watch always follows whatever is there after the change.
    void arm(Notify notify) {
        if (isCancelled) return;
        source.reset();
        folder.reset();
        if (auto opened = openSource()) {
            isWaiting = false;
        } else {
            waitForPath(opened.error());
        }
        if (notify == Notify::yes) scheduleNotification();
    }

    // Leaves `source` empty when nothing at the path can be watched, and says why: ENOENT when nothing is there.
    [[nodiscard]] std::expected<void, int> openSource() {
        auto events = platform::FileEventSource::open(path);
        if (!events) return std::unexpected(events.error().code);
        auto watch = queue.watchReadable(events->fd(), weakly([](State& self) { self.arm(self.notifyFor()); }));
        if (!watch) return std::unexpected(EMFILE);
        source.emplace(std::move(*events), std::move(*watch));
        return {};
    }

    // The nearest folder above the path that can be watched tells when the next part of the path comes, or
    // goes; each step down is watched in turn until the path's own folder is, so nothing ever looks by a timer.
    // A part that is there but cannot be watched (a file where a folder should be, a folder we may not read)
    // is waited out from above: what replaces it is heard, changes made inside it are not.
    void waitForPath(int pathError) {
        if (isCancelled) return;
        if (!isWaiting) log.debug(fmt::format("watching {} is deferred; path is absent", path.string()));
        isWaiting = true;
        auto below = path;
        int belowError = pathError;
        for (auto above = path.parent_path(); !above.empty(); above = above.parent_path()) {
            auto watched = watchEntries(above);
            if (watched) {
                // An entry made before its folder was watched would otherwise go unheard.
                if (belowError == ENOENT && entryExists(below)) {
                    queue.post(weakly([](State& self) { self.rearmFromAbove(); }));
                }
                return;
            }
            belowError = watched.error();
            if (above == above.parent_path()) break;
            below = above;
        }
        log.error(fmt::format("cannot watch {} nor any folder above it", path.string()));
    }

    [[nodiscard]] std::expected<void, int> watchEntries(const std::filesystem::path& above) {
        auto events = platform::FileEventSource::openEntries(above);
        if (!events) return std::unexpected(events.error().code);
        auto watch = queue.watchReadable(events->fd(), weakly([](State& self) { self.rearmFromAbove(); }));
        if (!watch) return std::unexpected(EMFILE);
        folder.emplace(std::move(*events), std::move(*watch));
        return {};
    }

    // A folder's news matters to the owner only once it brings the path.
    void rearmFromAbove() { arm(entryExists(path) ? notifyFor() : Notify::no); }

    // Replacing the pending notification cancels it, so a burst yields one call after its last change.
    void scheduleNotification() {
        pending = queue.postAfter(debounce, weakly([](State& self) { self.onChange(); }));
    }

    // The owner's own changes are not worth a notification, nor the timer that would bring it.
    Notify notifyFor() {
        const std::scoped_lock lock(ownMutex);
        if (ownChangesRunning > 0) return Notify::no;
        if (ownState && *ownState == platform::stampAt(path)) return Notify::no;
        return Notify::yes;
    }

    void cancel() {
        isCancelled = true;
        pending.cancel();
        source.reset();
        folder.reset();
    }

    const std::filesystem::path path;
    platform::SerialQueue& queue;
    const platform::Duration debounce;
    Callback onChange;
    platform::Logger log;
    std::optional<EventSource> source;
    // The nearest folder above the path that can be watched, while nothing at the path can be.
    std::optional<EventSource> folder;
    platform::Cancellable pending;
    bool isCancelled = false;
    bool isWaiting = false;

    // Shared with the owner's threads, unlike everything above.
    std::mutex ownMutex;
    int ownChangesRunning = 0;
    // The state the owner's last change left at the path; an inner absence when it left nothing there.
    std::optional<std::optional<platform::FileStamp>> ownState;
};

FileWatcher::FileWatcher(std::filesystem::path path, platform::SerialQueue& queue, platform::Duration debounce,
                         Callback onChange, std::shared_ptr<platform::LogSink> logSink)
    : state_(std::make_shared<State>(std::move(path), queue, debounce, std::move(onChange), std::move(logSink))) {}

FileWatcher::~FileWatcher() = default;

void FileWatcher::start() {
    state_->queue.post(state_->weakly([](State& self) { self.arm(Notify::no); }));
}

void FileWatcher::cancel() {
    state_->queue.post(state_->weakly([](State& self) { self.cancel(); }));
}

void FileWatcher::ownChanges(const std::function<void()>& change) {
    State& state = *state_;
    {
        const std::scoped_lock lock(state.ownMutex);
        ++state.ownChangesRunning;
    }
    change();
    const auto left = platform::stampAt(state.path);
    const std::scoped_lock lock(state.ownMutex);
    --state.ownChangesRunning;
    state.ownState = left;
}

} // namespace mirelund
