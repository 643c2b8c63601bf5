#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace mirelund::platform {

struct FileEventError {
    std::string call;
    std::filesystem::path path;
    int code = 0; // errno: ENOENT when nothing is at the path

    [[nodiscard]] std::string describe() const;
    bool operator==(const FileEventError&) const = default;
};

// What happened to a watched file since its changes were last read. Linux does not tell a write from an
// extension, nor an attribute change from a change of the link count, so each pair shares one flag.
struct FileChanges {
    bool written = false;    // contents written, extended or truncated
    bool attributes = false; // mode, owner, times or link count: also when the file is unlinked, or replaced
                             // by another file renamed over its path
    bool moved = false;      // the file itself was renamed
    bool deleted = false;    // the file is gone for good (no name and no open descriptor left)
    bool ended = false;      // the watch is over (file gone, file system unmounted): nothing more will come
    bool overflowed = false; // events were dropped; assume anything happened

    [[nodiscard]] bool any() const { return written || attributes || moved || deleted || ended || overflowed; }
    bool operator==(const FileChanges&) const = default;
};

// Watches the file that is at a path when the source is opened, and keeps watching that file, not the path:
// once the file is renamed away, deleted or replaced, the owner opens a new source on the path to follow
// whatever is there now. Opening touches nothing and needs no read access to the contents.
//
// The source never calls anyone. Its descriptor becomes readable when changes are waiting; the owner polls
// it (poll, epoll, or an event loop's descriptor wrapper) on whatever thread or queue it likes and calls
// `readChanges`. One thread at a time may read; the descriptor closes when the source is destroyed.
class FileEventSource {
public:
    // Does not follow a symbolic link at the path: the link itself is watched, so that its replacement is
    // heard, and changes made through it to its target are not. Fails when nothing is at the path or it cannot
    // be watched; then nothing is left open.
    [[nodiscard]] static std::expected<FileEventSource, FileEventError> open(const std::filesystem::path& path);
    // Watches a folder for entries made or moved into it, and for the folder itself going; its changes read as
    // `written` (an entry came), `moved` and `deleted`. A link to a folder is followed, so the folder it names
    // now is watched, not the link.
    [[nodiscard]] static std::expected<FileEventSource, FileEventError>
    openEntries(const std::filesystem::path& folder);

    FileEventSource(FileEventSource&& other) noexcept;
    FileEventSource& operator=(FileEventSource&&) = delete;
    ~FileEventSource();

    [[nodiscard]] int fd() const { return fd_; }

    // Takes every change waiting now, without blocking; all flags are false when none is waiting.
    [[nodiscard]] std::expected<FileChanges, FileEventError> readChanges();

private:
    [[nodiscard]] static std::expected<FileEventSource, FileEventError> watching(const std::filesystem::path& path,
                                                                                 std::uint32_t mask);
    FileEventSource(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace mirelund::platform
