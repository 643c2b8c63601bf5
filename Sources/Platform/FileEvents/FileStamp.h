#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>

namespace mirelund::platform {

// What tells one state of the entry at a path from another without reading it: the file it is, its size and
// its change time. Any write, rename over the path or attribute change moves the change time, which no one can
// set back, so two equal stamps mean the entry has not changed in between.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec changed{};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// The stamp of the entry at `path` itself, a symbolic link not followed; absent when nothing can be seen there.
[[nodiscard]] std::optional<FileStamp> stampAt(const std::filesystem::path& path);

} // namespace mirelund::platform
