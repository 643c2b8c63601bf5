#include "Platform/Clocks/TimeZoneWatch.h"

#include <optional>

namespace mirelund::platform {

// Touched on the queue once started; the work it hands the queue holds it weakly.
struct TimeZoneWatch::State : std::enable_shared_from_this<State> {
    struct Watched {
        std::filesystem::path path;
        std::optional<FileEventSource> source;
        Cancellable events;
    };

    State(SerialQueue& workQueue, std::vector<std::filesystem::path> paths) : queue(workQueue) {
        for (auto& path : paths) files.push_back(std::make_unique<Watched>(Watched{std::move(path), std::nullopt, {}}));
    }

    // Watches the file at the watched path now, in place of the one watched before.
    std::expected<void, FileEventError> follow(Watched& watched) {
        watched.events.cancel();
        watched.source.reset();
        auto source = FileEventSource::open(watched.path);
        if (!source) return std::unexpected(source.error());
        watched.source.emplace(std::move(*source));
        auto events = queue.watchReadable(watched.source->fd(), [weak = weak_from_this(), &watched] {
            if (auto self = weak.lock()) self->heard(watched);
        });
        if (!events) {
            watched.source.reset();
            return std::unexpected(FileEventError{events.error().call, watched.path, events.error().errorNumber});
        }
        watched.events = std::move(*events);
        return {};
    }

    void heard(Watched& watched) {
        const auto changes = watched.source->readChanges();
        if (changes && !changes->any()) return;
        // The file may have been replaced or removed; a change that could not be read may have been either.
        if (!changes || changes->attributes || changes->moved || changes->deleted || changes->ended ||
            changes->overflowed) {
            (void)follow(watched);
        }
        onChange();
    }

    SerialQueue& queue;
    std::vector<std::unique_ptr<Watched>> files;
    std::function<void()> onChange;
};

TimeZoneWatch::TimeZoneWatch(SerialQueue& queue, std::vector<std::filesystem::path> files)
    : state_(std::make_shared<State>(queue, std::move(files))) {}

TimeZoneWatch::~TimeZoneWatch() {
    for (auto& watched : state_->files) watched->events.cancel();
}

std::expected<void, FileEventError> TimeZoneWatch::start(std::function<void()> onChange) {
    state_->onChange = std::move(onChange);
    std::optional<FileEventError> firstFailure;
    bool watching = false;
    for (auto& watched : state_->files) {
        auto followed = state_->follow(*watched);
        watching |= followed.has_value();
        if (!followed && !firstFailure) firstFailure = followed.error();
    }
    if (!watching && firstFailure) return std::unexpected(*firstFailure);
    return {};
}

} // namespace mirelund::platform
