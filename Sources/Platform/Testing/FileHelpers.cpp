#include "Platform/Testing/FileHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mirelund::platform::testing {

std::string contentsOf(const std::filesystem::path& path) {
    // The system's own reads: a stream throws when a read fails midway, as one of a process's files under /proc
    // does once the process has ended.
    std::string contents;
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return contents;
    char buffer[4096];
    for (ssize_t count; (count = ::read(file, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(file);
    return contents;
}

void writeFile(const std::filesystem::path& path, const std::string& contents, mode_t mode) {
    std::ofstream(path, std::ios::binary) << contents;
    ::chmod(path.c_str(), mode);
}

void writeSparseFile(const std::filesystem::path& path, std::uintmax_t size) {
    std::filesystem::remove_all(path);
    writeFile(path, "");
    std::filesystem::resize_file(path, size);
}

struct stat statusOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("nothing at " + path.string());
    return info;
}

mode_t modeOf(const std::filesystem::path& path) { return statusOf(path).st_mode & 07777; }

} // namespace mirelund::platform::testing
