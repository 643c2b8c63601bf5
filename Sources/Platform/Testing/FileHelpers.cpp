#include "Platform/Testing/FileHelpers.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mirelund::platform::testing {

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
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

mode_t modeOf(const std::filesystem::path& path) {
    return statusOf(path).st_mode & 07777;
}

} // namespace mirelund::platform::testing
