#include "MirelundCore/Files/FileSystem.h"

#include "MirelundCore/Uuid.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mirelund {
namespace {

// Takes errno before anything else can allocate and change it.
std::unexpected<FileError> failure(const char* call, const std::filesystem::path& path, int code = errno) {
    return std::unexpected(FileError{call, path.string(), code});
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

} // namespace

std::string FileError::describe() const {
    return call + " of " + path + " failed: " + std::strerror(code);
}

std::expected<std::string, FileError> readWholeFile(const std::filesystem::path& path) {
    // Non-blocking, so that a pipe at the path cannot stall the reader before it is refused below.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) return failure("open", path);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return failure("fstat", path);
    if (!S_ISREG(status.st_mode)) return failure("read", path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    std::string content;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return failure("read", path);
        if (count == 0) return content;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

std::filesystem::path temporaryPathBeside(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + "-" + Uuid::random().text() + ".tmp");
}

std::expected<void, FileError> createExclusive(const std::filesystem::path& path, mode_t mode) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.isOpen()) return failure("open", path);
    if (fd.close() != 0) return failure("close", path);
    return {};
}

std::expected<void, FileError> writeAndSync(const std::filesystem::path& path, std::string_view bytes) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd.isOpen()) return failure("open", path);
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd.get(), bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return failure("write", path);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fsync(fd.get()) != 0) return failure("fsync", path);
    if (fd.close() != 0) return failure("close", path);
    return {};
}

std::expected<void, FileError> renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return failure("rename", to);
    return {};
}

std::expected<void, FileError> writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = temporaryPathBeside(path);
    if (auto created = createExclusive(temporary, 0666); !created) return created;
    auto written = writeAndSync(temporary, bytes);
    if (written) written = renameFile(temporary, path);
    if (!written) ::unlink(temporary.c_str());
    return written;
}

} // namespace mirelund
