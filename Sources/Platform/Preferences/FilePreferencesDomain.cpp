/*
 * Holds a preferences file's values in memory and keeps them in step with the file. Reads are
 * answered from memory; writes go through the file first and then replace what is held. Changes
 * from outside arrive by the watcher's reread or are noticed during a write, and both tell the
 * listeners on the queue. One mutex guards the values and is held across file access, but never
 * while listeners are told.
 */
#include "Platform/Preferences/FilePreferencesDomain.h"

#include "MirelundCore/FileWatcher.h"
#include "Platform/Preferences/ListenerList.h"
#include "Platform/Preferences/PreferencesFile.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

namespace mirelund::platform {
namespace {

constexpr auto kQuietPeriod = std::chrono::milliseconds(50);

} // namespace

struct FilePreferencesDomain::State : std::enable_shared_from_this<State> {
    State(std::filesystem::path domainFile, std::filesystem::path domainLock, SerialQueue& watchQueue, Logger logger)
        : file(std::move(domainFile)), lockFile(std::move(domainLock)), queue(watchQueue), log(std::move(logger)) {}

    // Apart from the constructor because weak_from_this gives an empty pointer until a shared_ptr
    // owns the state. The first read needs no lock, as nothing else can reach the state yet.
    void start() {
        values = take(readPreferencesFile(file));
        watcher = std::make_unique<FileWatcher>(
            file, queue, kQuietPeriod,
            [weak = weak_from_this()] {
                if (auto state = weak.lock()) state->reread();
            },
            log.sink());
        watcher->start();
        // The watch begins on the queue; a change made between the read above and then is caught here.
        queue.post([weak = weak_from_this()] {
            if (auto state = weak.lock()) state->reread();
        });
    }

    // Logs a problem but still hands back the values that came with it.
    PreferenceValues take(PreferencesRead read) const {
        if (read.problem) log.error(fmt::format("preferences in {} are unreadable: {}", file.string(), *read.problem));
        return std::move(read.values);
    }

    // On the queue: the file changed under us.
    void reread() {
        std::vector<std::string> changed;
        {
            // Read under the lock so that a write of ours cannot fall between the read and the swap.
            std::lock_guard lock(mutex);
            auto read = readPreferencesFile(file);
            // What could not be read, or was damaged, tells nothing new; the values last read stay.
            if (read.problem) return (void)take(std::move(read));
            // Compared before the swap, while the old values are still there.
            changed = changedKeys(values, read.values);
            values = std::move(read.values);
        }
        // Told after the lock is released: the mutex is not recursive, so a listener that asks for
        // a value would otherwise deadlock.
        listeners.tell(changed);
    }

    std::filesystem::path file;
    std::filesystem::path lockFile;
    SerialQueue& queue;
    Logger log;
    mutable std::mutex mutex;
    PreferenceValues values;
    ListenerList listeners;
    std::unique_ptr<FileWatcher> watcher;
};

FilePreferencesDomain::FilePreferencesDomain(std::filesystem::path file, std::filesystem::path lockFile,
                                             SerialQueue& queue, Logger log)
    : state_(std::make_shared<State>(std::move(file), std::move(lockFile), queue, std::move(log))) {
    state_->start();
}

FilePreferencesDomain::~FilePreferencesDomain() {
    if (state_->watcher) state_->watcher->cancel();
}

std::optional<Json> FilePreferencesDomain::value(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->values.find(key);
    if (found == state_->values.end()) return std::nullopt;
    // Returned as a copy, so that it stays valid once the lock is gone.
    return found->second;
}

std::expected<void, FileError> FilePreferencesDomain::setValue(std::string_view key, std::optional<Json> value) {
    std::vector<std::string> changedOutside;
    {
        std::lock_guard lock(state_->mutex);
        // Holds an error only until the lambda below assigns the real outcome.
        std::expected<PreferencesUpdate, FileError> update = std::unexpected(FileError{});
        state_->watcher->ownChanges([&] {
            update = updatePreferencesFile(
                state_->file, state_->lockFile,
                [&](PreferenceValues& values) {
                    // No value means remove the key; removing one that is absent changes nothing.
                    if (value) values.insert_or_assign(std::string(key), *value);
                    else if (const auto found = values.find(key); found != values.end()) values.erase(found);
                },
                state_->values);
        });
        // Leaves before the held values are touched, so a failed write changes nothing in memory.
        if (!update) return std::unexpected(std::move(update.error()));
        (void)state_->take(std::move(update->before));
        // With a and b held as 1, setting a to 2 while the file already has b as 2 finds both
        // changed; only b is told, as the caller knows of its own key.
        for (auto& changed : changedKeys(state_->values, update->after))
            if (changed != key) changedOutside.push_back(std::move(changed));
        state_->values = std::move(update->after);
    }
    if (!changedOutside.empty()) {
        // Posted, so that listeners run on the queue and not inside the caller's setValue.
        state_->queue.post([weak = std::weak_ptr(state_), keys = std::move(changedOutside)] {
            if (auto state = weak.lock()) state->listeners.tell(keys);
        });
    }
    return {};
}

Cancellable FilePreferencesDomain::subscribe(Listener listener) { return state_->listeners.add(std::move(listener)); }

} // namespace mirelund::platform
