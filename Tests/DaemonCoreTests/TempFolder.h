/*
 * Gives a test a private folder on disk, owned by an object that removes it at the end of its
 * life, and free functions that write, read and inspect files at any path.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace mirelund::daemon::testing {

// A fresh folder under the system's temporary folder, removed with all it holds when the test ends.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X's in place, so the path is taken from the string only
        // afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "mirelund-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // With an error code, a failed removal does not throw out of the destructor, which would
        // end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& contents, mode_t mode = 0644) {
    // The temporary stream closes at the end of this statement, before the mode is set free of the
    // umask.
    std::ofstream(path, std::ios::binary) << contents;
    ::chmod(path.c_str(), mode);
}

inline struct stat statusOf(const std::filesystem::path& path) {
    struct stat info {};
    // lstat describes a symbolic link itself, not its target.
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("nothing at " + path.string());
    return info;
}

// The permission bits of whatever is at `path`.
inline mode_t modeOf(const std::filesystem::path& path) {
    return statusOf(path).st_mode & 07777;
}

// The names of the entries of a folder.
inline std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

} // namespace mirelund::daemon::testing
