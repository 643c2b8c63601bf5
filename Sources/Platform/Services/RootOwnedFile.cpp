/*
 * Reads, replaces and removes a small file that must belong to root alone. Reading and writing
 * both check the folder first through folderIsRoots; reading then checks the opened file too, and
 * writing prepares a temporary file that is renamed over the old one. Absence is an ordinary
 * result for `read` and `remove`, while other failures come back as a sentence naming the path.
 */
#include "Platform/Services/RootOwnedFile.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mirelund::platform::RootOwnedFile {
namespace {

[[nodiscard]] Error failure(std::string_view what, const std::filesystem::path& path, int error) {
    return {fmt::format("{} could not be {}: {}", path.string(), what, std::generic_category().message(error))};
}

[[nodiscard]] Error notRoots(const std::filesystem::path& path, std::string_view why) {
    return {fmt::format("{} is not to be trusted: {}", path.string(), why)};
}

// Refuses write permission for group or others: 0644 passes, but 0664 leaves 0020 after the mask
// and fails.
[[nodiscard]] bool rootsAlone(const struct stat& status) {
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder must be root's alone, or whoever may write it could swap the file.
[[nodiscard]] std::expected<bool, Error> folderIsRoots(const std::filesystem::path& path) {
    struct stat folder {};
    if (::lstat(path.parent_path().c_str(), &folder) != 0) {
        // False means there is no folder, which `read` answers with nothing; `write` looks only at
        // the error.
        if (errno == ENOENT) return false;
        return std::unexpected(failure("read", path, errno));
    }
    if (!S_ISDIR(folder.st_mode) || !rootsAlone(folder)) {
        return std::unexpected(notRoots(path, "its folder is not root's alone"));
    }
    return true;
}

} // namespace

std::expected<std::optional<std::string>, Error> read(const std::filesystem::path& path, std::size_t limit) {
    const auto folder = folderIsRoots(path);
    if (!folder) return std::unexpected(folder.error());
    if (!*folder) return std::nullopt;
    // O_NOFOLLOW makes a link in the last place fail with ELOOP. O_NONBLOCK keeps a FIFO put there
    // from holding up the open before its type is checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) return std::unexpected(notRoots(path, "it is a link"));
        return std::unexpected(failure("read", path, errno));
    }
    struct stat status {};
    std::expected<std::optional<std::string>, Error> result;
    // Asked of the descriptor and not the path, so the answer concerns the very file read below,
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &status) != 0) {
        result = std::unexpected(failure("read", path, errno));
    } else if (!S_ISREG(status.st_mode)) {
        result = std::unexpected(notRoots(path, "not a regular file"));
    } else if (!rootsAlone(status)) {
        result = std::unexpected(notRoots(path, "not root's alone"));
    } else {
        // One byte over the limit tells a full file from one too large: with a limit of 10,
        // reading 10 bytes is accepted and 11 refused.
        std::string bytes(limit + 1, '\0');
        const auto got = ::read(fd, bytes.data(), bytes.size());
        if (got < 0) {
            result = std::unexpected(failure("read", path, errno));
        } else if (static_cast<std::size_t>(got) > limit) {
            result = std::unexpected(notRoots(path, "larger than it can be"));
        } else {
            bytes.resize(static_cast<std::size_t>(got));
            result = std::optional(std::move(bytes));
        }
    }
    ::close(fd);
    return result;
}

std::expected<void, Error> write(const std::filesystem::path& path, std::string_view bytes) {
    const auto folder = path.parent_path();
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(failure("written", path, errno));
    // Checked after mkdir, since EEXIST also covers a folder that someone else owns or something
    // that is no folder.
    if (const auto roots = folderIsRoots(path); !roots) return std::unexpected(roots.error());
    const auto temporary = folder / ("." + path.filename().string() + ".tmp");
    (void)::unlink(temporary.c_str());
    // O_EXCL insists on a new file, which is why any leftover temporary was unlinked just before.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(failure("written", path, errno));
    // fchmod sets the mode whatever the umask took away. The data is synced before the rename, so
    // that after a crash the name does not lead to bytes that never reached the disk.
    bool written = ::fchmod(fd, 0644) == 0 &&
                   ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    // Saved now, as close and unlink may change errno.
    int error = errno;
    ::close(fd);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        (void)::unlink(temporary.c_str());
        return std::unexpected(failure("written", path, error));
    }
    // Syncing the folder makes the rename itself last. Its failure is ignored, because the new
    // file is already in place.
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

std::expected<void, Error> remove(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(failure("removed", path, errno));
    return {};
}

} // namespace mirelund::platform::RootOwnedFile
