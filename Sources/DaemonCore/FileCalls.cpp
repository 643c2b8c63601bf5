/*
 * Does small file jobs with POSIX calls and turns a failed call into a RootFileError through
 * failure(), which reads errno and so must run before another call can change it. OpenFile closes
 * descriptors on every way out, so early returns need no cleanup.
 */
#include "DaemonCore/FileCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mirelund::daemon::FileCalls {
namespace {

// Closes the descriptor it owns when it goes out of scope, unless closed first.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now, so that the caller learns whether closing failed.
    [[nodiscard]] bool close() {
        // Leaving -1 behind keeps the destructor from closing the same number again, when it might
        // already belong to another open file.
        const int owned = std::exchange(fd, -1);
        return ::close(owned) == 0;
    }
};

} // namespace

std::unexpected<RootFileError> failure(const char* call, const std::filesystem::path& path) {
    // Copied first, since building the path string below may change errno.
    const int code = errno;
    return std::unexpected(RootFileError::failed(call, path.string(), code));
}

bool exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::expected<std::string, RootFileError> readWholeFile(const std::filesystem::path& path) {
    const OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) return failure("open", path);
    std::string contents;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count == 0) return contents;
        if (count < 0) {
            // A signal arrived before any byte was read, so the same read is tried again.
            if (errno == EINTR) continue;
            return failure("read", path);
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

std::expected<void, RootFileError> makeDirectory(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) return failure("mkdir", path);
    // mkdir applies the umask, so 0775 under 022 would give 0755; chmod sets the full mode. If it
    // fails, the new directory stays.
    if (::chmod(path.c_str(), mode) != 0) return failure("chmod", path);
    return {};
}

std::expected<void, RootFileError> createEmptyFile(const std::filesystem::path& path, mode_t mode) {
    const OpenFile file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode)};
    if (file.fd < 0) return failure("open", path);
    if (::fchmod(file.fd, mode) != 0) return failure("fchmod", path);
    return {};
}

std::expected<void, RootFileError> writeAndSync(const std::filesystem::path& path, std::string_view bytes) {
    // Without O_CREAT a missing file is an error. O_TRUNC empties the file at once, so a later
    // failure leaves it empty or partly written.
    OpenFile file{::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) return failure("open", path);
    while (!bytes.empty()) {
        const ssize_t count = ::write(file.fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return failure("write", path);
        }
        // A write may take fewer bytes than asked: after 4096 of 10000, the loop goes on with the
        // remaining 5904.
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fsync(file.fd) != 0) return failure("fsync", path);
    if (!file.close()) return failure("close", path);
    return {};
}

void syncDirectory(const std::filesystem::path& path) {
    const OpenFile directory{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd >= 0) (void)::fsync(directory.fd);
}

} // namespace mirelund::daemon::FileCalls
