/*
 * Takes a path's stamp with one `lstat`; any failure, not just a missing entry, comes back as
 * absent.
 */
#include "Platform/FileEvents/FileStamp.h"

#include <sys/stat.h>

namespace mirelund::platform {

std::optional<FileStamp> stampAt(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_ctim};
}

} // namespace mirelund::platform
