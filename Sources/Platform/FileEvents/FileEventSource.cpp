#include "Platform/FileEvents/FileEventSource.h"

#include <fmt/format.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

namespace mirelund::platform {
namespace {

// Every change of the file itself that a watcher of its path must hear about. Events of the queue itself
// (IN_IGNORED, IN_Q_OVERFLOW, IN_UNMOUNT) come without asking.
constexpr std::uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

void add(FileChanges& changes, std::uint32_t mask) {
    changes.written |= (mask & (IN_MODIFY | IN_CREATE | IN_MOVED_TO)) != 0;
    changes.attributes |= (mask & IN_ATTRIB) != 0;
    changes.moved |= (mask & IN_MOVE_SELF) != 0;
    changes.deleted |= (mask & IN_DELETE_SELF) != 0;
    changes.ended |= (mask & (IN_IGNORED | IN_UNMOUNT)) != 0;
    changes.overflowed |= (mask & IN_Q_OVERFLOW) != 0;
}

} // namespace

std::string FileEventError::describe() const {
    return fmt::format("{} {}: {}", call, path.string(), std::generic_category().message(code));
}

std::expected<FileEventSource, FileEventError> FileEventSource::open(const std::filesystem::path& path) {
    // A link is watched as itself: a watch on its target would miss the link being replaced at the path.
    return watching(path, kMask | IN_DONT_FOLLOW);
}

std::expected<FileEventSource, FileEventError> FileEventSource::openEntries(const std::filesystem::path& folder) {
    // A linked folder is followed, as every path through it is.
    return watching(folder, IN_CREATE | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR);
}

std::expected<FileEventSource, FileEventError> FileEventSource::watching(const std::filesystem::path& path,
                                                                         std::uint32_t mask) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return std::unexpected(FileEventError{"inotify_init1", path, errno});
    if (::inotify_add_watch(fd, path.c_str(), mask) < 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(FileEventError{"inotify_add_watch", path, code});
    }
    return FileEventSource(path, fd);
}

FileEventSource::FileEventSource(FileEventSource&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileEventSource::~FileEventSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<FileChanges, FileEventError> FileEventSource::readChanges() {
    // Watching one file without names, every record is a bare header; the room for a name is only there
    // because the kernel refuses a buffer smaller than one record with the longest name.
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    FileChanges changes;
    for (;;) {
        const auto count = ::read(fd_, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return changes;
            return std::unexpected(FileEventError{"read", path_, errno});
        }
        for (ssize_t offset = 0; offset < count;) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            add(changes, event.mask);
            offset += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

} // namespace mirelund::platform
