#include "Platform/AppIdentity/InstalledAppsWatch.h"

#include "Platform/AppIdentity/DesktopEntries.h"
#include "Platform/Runtime/UniqueFd.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

// Entries added, removed, renamed, written or changed in place, and the folder itself going away.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

// Touched only on the queue once started; work handed to the queue holds it weakly.
struct InstalledAppsWatch::State : std::enable_shared_from_this<State> {
    State(SystemRoot systemRoot, ExecutableDigests& executableDigests, SerialQueue& workQueue, Duration quietPeriod,
          Indexed indexed)
        : root(std::move(systemRoot)), digests(executableDigests), queue(workQueue), debounce(quietPeriod),
          onIndexed(std::move(indexed)) {}

    template <typename Step>
    Work weakly(Step step) {
        return [weak = weak_from_this(), step] {
            if (auto self = weak.lock()) step(*self);
        };
    }

    // Watches every application folder and what is below it, within the limit; the error when none can be.
    std::string watchFolders() {
        events.cancel();
        inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!inotify) return std::string("inotify_init1: ") + std::strerror(errno);
        std::size_t watched = 0;
        ancestors.clear();
        const auto add = [&](const fs::path& folder) {
            if (watched == folderLimit) return -1;
            const int watch = ::inotify_add_watch(inotify.get(), folder.c_str(), kFolderMask);
            if (watch >= 0) ++watched;
            return watch;
        };
        for (const auto& base : systemApplicationFolders(root)) {
            std::error_code error;
            if (!fs::is_directory(base, error)) {
                // It may come later: its nearest existing parent hears it made.
                auto parent = base.parent_path();
                while (!parent.empty() && parent != parent.parent_path() && !fs::is_directory(parent, error))
                    parent = parent.parent_path();
                // Only the entry on the way to it counts there: the rest of that folder is no concern of ours.
                const auto below = base.lexically_relative(parent);
                if (const int watch = add(parent); watch >= 0 && !below.empty())
                    ancestors[watch] = below.begin()->string();
                continue;
            }
            add(base);
            for (fs::recursive_directory_iterator it(base, fs::directory_options::none, error), end;
                 !error && it != end && watched < folderLimit; it.increment(error)) {
                if (it->is_directory(error) && !it->is_symlink(error)) add(it->path());
            }
        }
        return {};
    }

    // On the queue.
    std::string arm() {
        if (!inotify) return {};
        auto armed = queue.watchReadable(inotify.get(), weakly([](State& self) { self.heard(); }));
        if (!armed) return armed.error().describe();
        events = std::move(*armed);
        return {};
    }

    // Armed on the queue when it runs there; else the caller arms it there.
    void index(bool onQueue) {
        auto failure = watchFolders();
        if (failure.empty() && onQueue) failure = arm();
        auto apps = std::make_shared<const InstalledApps>(InstalledApps::scan(root, digests));
        const auto count = apps->apps().size();
        {
            const std::scoped_lock lock(mutex);
            current = std::move(apps);
        }
        if (!onIndexed) return;
        auto line = "installed apps indexed: " + std::to_string(count);
        if (!failure.empty()) line += "; changes not watched: " + failure;
        onIndexed(line);
    }

    void heard() {
        // Only whether something of ours changed matters: the index is read afresh.
        alignas(inotify_event) char buffer[4096];
        bool changed = false;
        for (ssize_t length; (length = ::read(inotify.get(), buffer, sizeof(buffer))) > 0;) {
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto ancestor = ancestors.find(event->wd);
                const bool aside =
                    ancestor != ancestors.end() && event->len > 0 && ancestor->second != std::string_view(event->name);
                changed = changed || !aside;
            }
        }
        if (!changed) return;
        quiet = queue.postAfter(debounce, weakly([](State& self) { self.due(); }));
        if (!inBurst) burst = queue.postAfter(4 * debounce, weakly([](State& self) { self.due(); }));
        inBurst = true;
    }

    void due() {
        quiet.cancel();
        burst.cancel();
        inBurst = false;
        index(true);
    }

    SystemRoot root;
    ExecutableDigests& digests;
    SerialQueue& queue;
    Duration debounce;
    Indexed onIndexed;
    mutable std::mutex mutex;
    std::shared_ptr<const InstalledApps> current = std::make_shared<const InstalledApps>();
    UniqueFd inotify;
    // The watches on a folder above one not there yet, with the name below them that leads to it.
    std::unordered_map<int, std::string> ancestors;
    // Declared after the descriptor, so that the watch is cancelled before it closes.
    Cancellable events;
    Cancellable quiet;
    Cancellable burst;
    bool inBurst = false;
};

InstalledAppsWatch::InstalledAppsWatch(SystemRoot root, ExecutableDigests& digests, SerialQueue& queue,
                                       Duration debounce, Indexed onIndexed)
    : state_(std::make_shared<State>(std::move(root), digests, queue, debounce, std::move(onIndexed))) {}

// Work the queue runs holds the state only while it runs; the state's handles disarm what is armed once the
// last holder lets it go.
InstalledAppsWatch::~InstalledAppsWatch() = default;

void InstalledAppsWatch::start() {
    state_->index(false);
    state_->queue.post(state_->weakly([](State& self) {
        if (auto failure = self.arm(); !failure.empty() && self.onIndexed)
            self.onIndexed("changes not watched: " + failure);
    }));
}

std::shared_ptr<const InstalledApps> InstalledAppsWatch::current() const {
    const std::scoped_lock lock(state_->mutex);
    return state_->current;
}

} // namespace mirelund::platform
