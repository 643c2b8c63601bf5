#include "Platform/Doorbell/Doorbells.h"

#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <system_error>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kCounterMode = 0644;
constexpr mode_t kPostingMode = 0700;
constexpr mode_t kPostingLockMode = 0600;

// In the doorbells folder, the poster's own: only its user can enter it, so no one else can open the lock that
// posters take turns on, nor a counter that is still being written.
constexpr std::string_view kPostingFolder = ".posting";
constexpr std::string_view kPostingLock = "lock";
// Never the lock's name, whatever the doorbell's.
constexpr std::string_view kNextCounterSuffix = ".next";

// In the doorbells folder: a post ends by renaming the next counter over the old one; a counter that goes away
// resets.
constexpr std::uint32_t kFolderEvents = IN_MOVE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// In a folder above it while it is missing: the next folder down appears, or this one goes.
constexpr std::uint32_t kAboveEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

[[nodiscard]] DoorbellError failure(std::string_view call, const fs::path& subject, int code) {
    return {std::string(call), subject.string(), code};
}

[[nodiscard]] bool isPresent(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The counter in the open file; text that is not a count reads as 0, so that the next post repairs it.
[[nodiscard]] std::expected<std::uint64_t, DoorbellError> readCounter(int fd, const fs::path& file) {
    char text[32];
    const auto length = ::pread(fd, text, sizeof text, 0);
    if (length < 0) return std::unexpected(failure("pread", file, errno));
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text, text + length, count);
    if (error != std::errc{} || end == text + length || *end != '\n') return 0;
    return count;
}

// The counter of `file`; 0 while nothing has rung it.
[[nodiscard]] std::expected<std::uint64_t, DoorbellError> currentCount(const fs::path& file) {
    // Not blocking: whatever stands at the name, opening it must not wait.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) return 0;
        return std::unexpected(failure("open", file, errno));
    }
    // A counter is whole before it is renamed into place and never written after, so no lock is needed.
    return readCounter(fd.get(), file);
}

// Makes what is missing of `folder`, each step with kFolderMode whatever the umask.
[[nodiscard]] std::expected<void, DoorbellError> makeFolders(const fs::path& folder) {
    if (isPresent(folder)) return {};
    if (auto above = makeFolders(folder.parent_path()); !above) return above;
    if (::mkdir(folder.c_str(), kFolderMode) != 0) {
        if (errno == EEXIST) return {}; // another poster made it meanwhile
        return std::unexpected(failure("mkdir", folder, errno));
    }
    if (::chmod(folder.c_str(), kFolderMode) != 0) return std::unexpected(failure("chmod", folder, errno));
    return {};
}

// Makes `folder` the poster's user's alone, or makes sure it is: anyone else's folder would let them hold a
// post up.
[[nodiscard]] std::expected<void, DoorbellError> makePostingFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), kPostingMode) != 0 && errno != EEXIST) {
        return std::unexpected(failure("mkdir", folder, errno));
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return std::unexpected(failure("lstat", folder, errno));
    if (!S_ISDIR(status.st_mode)) return std::unexpected(failure("mkdir", folder, EEXIST));
    if (status.st_uid != ::geteuid()) return std::unexpected(failure("owner", folder, EPERM));
    if ((status.st_mode & 07777) != kPostingMode && ::chmod(folder.c_str(), kPostingMode) != 0) {
        return std::unexpected(failure("chmod", folder, errno));
    }
    return {};
}

// Waits for the posters before it, who hold the lock only from reading the counter to renaming the next one.
[[nodiscard]] std::expected<UniqueFd, DoorbellError> takePostingLock(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPostingLockMode));
    if (!fd) return std::unexpected(failure("open", file, errno));
    if (::flock(fd.get(), LOCK_EX) != 0) return std::unexpected(failure("flock", file, errno));
    return fd;
}

// Writes `count` whole into `file`, readable by everyone whatever the umask.
[[nodiscard]] std::expected<void, DoorbellError> writeCounter(const fs::path& file, std::uint64_t count) {
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kCounterMode));
    if (!fd) return std::unexpected(failure("open", file, errno));
    if (::fchmod(fd.get(), kCounterMode) != 0) return std::unexpected(failure("fchmod", file, errno));
    const auto text = fmt::format("{}\n", count);
    const auto written = ::write(fd.get(), text.data(), text.size());
    if (written < 0) return std::unexpected(failure("write", file, errno));
    if (static_cast<std::size_t>(written) != text.size()) return std::unexpected(failure("write", file, EIO));
    return {};
}

// What a listener reads and remembers, owned by its watch's work.
struct Listening {
    fs::path file;
    UniqueFd events;
    int watch = -1;
    std::uint64_t seen = 0;
    Work onRing;

    // Watches the doorbells folder or, while it is missing, the nearest folder above it that exists, so that
    // the next step down is heard when it appears.
    [[nodiscard]] std::expected<void, DoorbellError> follow() {
        const auto folder = file.parent_path();
        for (;;) {
            auto target = folder;
            while (!isPresent(target)) target = target.parent_path();
            const bool atFolder = target == folder;
            // Watching an inode already watched only updates the mask, so this is cheap to repeat.
            const auto mask = atFolder ? kFolderEvents : kAboveEvents;
            const int added = ::inotify_add_watch(events.get(), target.c_str(), mask);
            if (added < 0 && errno == ENOENT) continue; // removed since the look: look again
            if (added < 0) return std::unexpected(failure("inotify_add_watch", target, errno));
            if (watch >= 0 && watch != added) (void)::inotify_rm_watch(events.get(), watch); // may be gone already
            watch = added;
            // A step made between the look and the watch went unheard: look again now that the watch is on.
            if (atFolder || !isPresent(target / *folder.lexically_relative(target).begin())) return {};
        }
    }

    void heard() {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        while (::read(events.get(), buffer, sizeof buffer) > 0) {}
        // Nobody to tell of a failure here: a listener that cannot follow its folder keeps its old watch, and
        // an unreadable counter is read again at the next event.
        (void)follow();
        const auto count = currentCount(file);
        if (!count || *count == seen) return;
        seen = *count;
        onRing();
    }
};

} // namespace

std::string DoorbellError::describe() const {
    return fmt::format("{} {}: {}", call, subject, std::generic_category().message(code));
}

std::expected<bool, DoorbellError> DoorbellCheck::check() {
    const auto count = currentCount(file_);
    if (!count) return std::unexpected(count.error());
    const bool rang = *count != seen_;
    seen_ = *count;
    return rang;
}

std::expected<fs::path, DoorbellError> Doorbells::fileOf(std::string_view name) const {
    auto file = doorbellPath(name, root_);
    if (!file) return std::unexpected(DoorbellError{"name", std::string(name), EINVAL});
    return std::move(*file);
}

std::expected<void, DoorbellError> Doorbells::post(std::string_view name) const {
    const auto file = fileOf(name);
    if (!file) return std::unexpected(file.error());
    if (auto folders = makeFolders(file->parent_path()); !folders) return folders;
    const auto posting = file->parent_path() / kPostingFolder;
    if (auto made = makePostingFolder(posting); !made) return made;
    // Posters take turns, so that each counts one past the one before and no post is lost to a reader.
    const auto lock = takePostingLock(posting / kPostingLock);
    if (!lock) return std::unexpected(lock.error());
    const auto count = currentCount(*file);
    if (!count) return std::unexpected(count.error());
    const auto next = posting / fmt::format("{}{}", name, kNextCounterSuffix);
    if (auto written = writeCounter(next, *count + 1); !written) return written;
    // Whoever holds the old counter open, or a lock on it, keeps the old counter; the name is what listeners hear.
    if (::rename(next.c_str(), file->c_str()) != 0) return std::unexpected(failure("rename", *file, errno));
    return {};
}

std::expected<DoorbellListener, DoorbellError> Doorbells::listen(std::string_view name, SerialQueue& queue,
                                                                 Work onRing) const {
    auto file = fileOf(name);
    if (!file) return std::unexpected(file.error());
    auto state = std::make_shared<Listening>();
    state->file = std::move(*file);
    state->onRing = std::move(onRing);
    state->events.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->events) return std::unexpected(failure("inotify_init1", state->file, errno));
    if (auto followed = state->follow(); !followed) return std::unexpected(followed.error());
    // Read once the watch is on, so that a post after this read is heard and one before it is not.
    const auto count = currentCount(state->file);
    if (!count) return std::unexpected(count.error());
    state->seen = *count;
    auto watch = queue.watchReadable(state->events.get(), [state] { state->heard(); });
    if (!watch) return std::unexpected(failure(watch.error().call, state->file, watch.error().errorNumber));
    return DoorbellListener(std::move(*watch));
}

std::expected<DoorbellCheck, DoorbellError> Doorbells::registerCheck(std::string_view name) const {
    auto file = fileOf(name);
    if (!file) return std::unexpected(file.error());
    const auto count = currentCount(*file);
    if (!count) return std::unexpected(count.error());
    return DoorbellCheck(std::move(*file), *count);
}

} // namespace mirelund::platform
