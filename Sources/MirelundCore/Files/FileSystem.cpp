#include "MirelundCore/Files/FileSystem.h"

#include "MirelundCore/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace mirelund {
namespace {

std::unexpected<FileError> failure(const char* call, const std::filesystem::path& path) {
    return std::unexpected(lastFileError(call, path));
}

// Closes the descriptor on every path out of a function; an explicit close() reports its own error.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    // Linux releases the descriptor even when close fails, so it is never closed twice.
    [[nodiscard]] int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

// How much more room a file that grows while it is read is given at least.
constexpr std::size_t kGrowth = 64 * 1024;

// What a reader in pieces reads at a time.
constexpr std::size_t kPieceSize = 64 * 1024;

// The status of an open file that may be read: a regular file, and with `owner` one that only that owner may write.
std::expected<struct stat, FileError> readableStatus(int fd, const std::filesystem::path& path,
                                                     std::optional<uid_t> owner) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return failure("fstat", path);
    if (!S_ISREG(status.st_mode))
        return std::unexpected(FileError{"read", path.string(), S_ISDIR(status.st_mode) ? EISDIR : EINVAL});
    if (owner && (status.st_uid != *owner || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0))
        return std::unexpected(FileError{"read", path.string(), EACCES});
    return status;
}

// Reads at most `maxBytes` + 1 bytes, so that the refusal of a longer file costs no more than that; the size
// the file claims is never trusted, since it can grow while it is read.
// Reads from the start, whatever the descriptor's offset, so that a kept file can be read again.
std::expected<std::string, FileError> readOpened(int fd, const std::filesystem::path& path, std::optional<uid_t> owner,
                                                 std::size_t maxBytes) {
    const auto status = readableStatus(fd, path, owner);
    if (!status) return std::unexpected(status.error());
    // Read straight into the string, sized from the size the file claims: no bytes are copied twice and none is
    // cleared first. The claim is capped, and one byte of room past it finds the end, or that the file grew.
    std::string content;
    std::size_t length = 0;
    std::size_t room = std::min(static_cast<std::size_t>(std::max<off_t>(status->st_size, 0)), maxBytes) + 1;
    for (;;) {
        if (length == room) room = std::min(std::max(room * 2, kGrowth), maxBytes + 1);
        ssize_t count = 0;
        int readError = 0;
        content.resize_and_overwrite(room, [&](char* data, std::size_t) {
            do {
                count = ::pread(fd, data + length, room - length, static_cast<off_t>(length));
            } while (count < 0 && errno == EINTR);
            readError = errno;
            return length + static_cast<std::size_t>(std::max<ssize_t>(count, 0));
        });
        if (count < 0) return std::unexpected(FileError{"read", path.string(), readError});
        if (count == 0) return content;
        length += static_cast<std::size_t>(count);
        if (length > maxBytes) return std::unexpected(FileError{"read", path.string(), EFBIG});
    }
}

// Non-blocking, so that a pipe at the path cannot stall the reader before it is refused.
[[nodiscard]] int openForReading(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
}

std::expected<std::string, FileError> readFile(const std::filesystem::path& path, std::optional<uid_t> owner,
                                               std::size_t maxBytes) {
    Descriptor fd(openForReading(path));
    if (!fd.isOpen()) return failure("open", path);
    return readOpened(fd.get(), path, owner, maxBytes);
}

} // namespace

bool FileError::isMissingFile() const { return code == ENOENT; }

std::string FileError::describe() const {
    return call + " of " + path + " failed: " + std::generic_category().message(code);
}

FileError lastFileError(const char* call, const std::filesystem::path& path) {
    const int code = errno;
    return FileError{call, path.string(), code};
}

bool entryExists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::expected<std::string, FileError> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
    return readFile(path, std::nullopt, maxBytes);
}

std::expected<std::string, FileError> readOwnedFile(const std::filesystem::path& path, uid_t owner,
                                                    std::size_t maxBytes) {
    return readFile(path, owner, maxBytes);
}

std::expected<KeptFile, FileError> readAndKeepFile(const std::filesystem::path& path, std::size_t maxBytes) {
    platform::UniqueFd fd(openForReading(path));
    if (!fd) return failure("open", path);
    auto content = readOpened(fd.get(), path, std::nullopt, maxBytes);
    if (!content) return std::unexpected(std::move(content.error()));
    return KeptFile{std::move(*content), std::move(fd)};
}

std::expected<platform::UniqueFd, FileError> readAndKeepFileInPieces(const std::filesystem::path& path,
                                                                     const std::function<void(std::string_view)>& take,
                                                                     std::size_t maxBytes) {
    platform::UniqueFd fd(openForReading(path));
    if (!fd) return failure("open", path);
    if (const auto status = readableStatus(fd.get(), path, std::nullopt); !status)
        return std::unexpected(status.error());
    // Small enough to come from the heap the process already has, rather than pages mapped and faulted in afresh.
    std::string piece(kPieceSize, '\0');
    for (std::size_t length = 0;;) {
        ssize_t count = 0;
        do {
            count = ::pread(fd.get(), piece.data(), std::min(piece.size() - 1, maxBytes - length) + 1,
                            static_cast<off_t>(length));
        } while (count < 0 && errno == EINTR);
        if (count < 0) return failure("read", path);
        if (count == 0) return fd;
        length += static_cast<std::size_t>(count);
        if (length > maxBytes) return std::unexpected(FileError{"read", path.string(), EFBIG});
        take(std::string_view(piece).substr(0, static_cast<std::size_t>(count)));
    }
}

std::expected<std::string, FileError> readKeptFile(const platform::UniqueFd& descriptor,
                                                   const std::filesystem::path& path, std::size_t maxBytes) {
    return readOpened(descriptor.get(), path, std::nullopt, maxBytes);
}

std::filesystem::path movedAsidePathBeside(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + "-" + Uuid::random().text() + ".moved");
}

std::filesystem::path temporaryPathBeside(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + "-" + Uuid::random().text() + ".tmp");
}

std::expected<void, FileError> createExclusive(const std::filesystem::path& path, mode_t mode, Umask umask) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.isOpen()) return failure("open", path);
    // The file made here goes again with a failure, so that no caller is left an empty file to clean up.
    const auto undone = [&](const char* call) {
        auto failed = failure(call, path);
        (void)::unlink(path.c_str());
        return failed;
    };
    if (umask == Umask::ignored && ::fchmod(fd.get(), mode) != 0) return undone("fchmod");
    if (fd.close() != 0) return undone("close");
    return {};
}

std::expected<void, FileError> makeDirectory(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) return failure("mkdir", path);
    if (::chmod(path.c_str(), mode) != 0) return failure("chmod", path);
    return {};
}

std::expected<void, FileError> writeAndSync(const std::filesystem::path& path, std::string_view bytes) {
    return writeAndSync(path, std::span(&bytes, 1));
}

std::expected<void, FileError> writeAndSync(const std::filesystem::path& path,
                                            std::span<const std::string_view> pieces) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isOpen()) return failure("open", path);
    for (auto bytes : pieces) {
        while (!bytes.empty()) {
            const ssize_t count = ::write(fd.get(), bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return failure("write", path);
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
    }
    if (::fsync(fd.get()) != 0) return failure("fsync", path);
    if (fd.close() != 0) return failure("close", path);
    return {};
}

std::expected<void, FileError> renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return failure("rename", to);
    return {};
}

std::expected<void, FileError> removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return failure("unlink", path);
    return {};
}

std::expected<void, FileError> syncDirectory(const std::filesystem::path& path) {
    const Descriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen()) return failure("open", path);
    if (::fsync(directory.get()) != 0) return failure("fsync", path);
    return {};
}

std::string unflushedFolderMessage(const FileError& error) {
    return "folder not flushed (" + error.describe() + "): the change may not survive a power cut";
}

std::expected<void, FileError> writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = temporaryPathBeside(path);
    // The umask applies: these are the user's own files, shared only with the user's other programs.
    if (auto created = createExclusive(temporary, 0666, Umask::narrows); !created) return created;
    auto written = writeAndSync(temporary, bytes);
    if (written) written = renameFile(temporary, path);
    if (!written) (void)removeFile(temporary);
    return written;
}

} // namespace mirelund
