#include "MirelundCore/FileWatcher.h"

#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Identities.h"
#include "Platform/FileEvents/FileEventSource.h"
#include "Platform/FileEvents/FileStamp.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>

namespace mirelund {
namespace {

using namespace std::chrono_literals;

constexpr platform::TimerSpec kRetry{1s, 1s, platform::Leeway::upTo(200ms)};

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
        : path(std::move(watched)),
          queue(workQueue),
          debounce(quietPeriod),
          onChange(std::move(callback)),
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
        if (openSource()) {
            retry.reset();
            isWaiting = false;
        } else {
            waitForPath();
        }
        if (notify == Notify::yes) scheduleNotification();
    }

    // Leaves `source` empty when nothing at the path can be watched.
    [[nodiscard]] bool openSource() {
        auto events = platform::FileEventSource::open(path);
        if (!events) return false;
        auto watch = queue.watchReadable(events->fd(), weakly([](State& self) { self.arm(self.notifyFor()); }));
        if (!watch) return false;
        source.emplace(std::move(*events), std::move(*watch));
        return true;
    }

    // The folder tells when an entry comes; only where it cannot be watched either is the path looked at once
    // a second.
    void waitForPath() {
        if (isCancelled) return;
        if (!isWaiting) log.debug(fmt::format("watching {} is deferred; path is absent", path.string()));
        isWaiting = true;
        if (watchFolder()) {
            retry.reset();
            return;
        }
        if (retry) return;
        retry = queue.schedule(kRetry, weakly([](State& self) {
            if (entryExists(self.path)) self.arm(self.notifyFor());
        }));
    }

    [[nodiscard]] bool watchFolder() {
        auto events = platform::FileEventSource::openEntries(path.parent_path());
        if (!events) return false;
        auto watch = queue.watchReadable(events->fd(), weakly([](State& self) {
            self.arm(entryExists(self.path) ? self.notifyFor() : Notify::no);
        }));
        if (!watch) return false;
        folder.emplace(std::move(*events), std::move(*watch));
        // An entry made before the folder was watched would otherwise go unheard.
        if (entryExists(path)) queue.post(weakly([](State& self) { self.arm(self.notifyFor()); }));
        return true;
    }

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
        retry.reset();
        source.reset();
        folder.reset();
    }

    const std::filesystem::path path;
    platform::SerialQueue& queue;
    const platform::Duration debounce;
    Callback onChange;
    platform::Logger log;
    std::optional<EventSource> source;
    // The path's folder, while nothing is at the path.
    std::optional<EventSource> folder;
    platform::Cancellable pending;
    std::optional<platform::Cancellable> retry;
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
