#pragma once

#include "DaemonCore/RootFileError.h"
#include "Platform/Log/Logger.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace mirelund::daemon {

// One of the daemon's own files, written so that it is never half-written, owned by anyone but root or
// readable by other users, and read only when no one but root can have written it. Every file operation of a
// read, write, removal or move goes through `syscalls`, which tests may replace; securing the folder calls the
// system.
//
// The folder holding the file is made root's with mode 0700 whenever the file is read or written, even when it
// already existed looser: in a folder careless root left open any user could drop, forge or remove the file.
// A symbolic link or anything else in place of the folder is refused (ELOOP, ENOTDIR), never followed.
struct RootOwnedFile {
    // The file operations, each on file locations. The live set calls the system.
    struct Syscalls {
        using Path = std::filesystem::path;
        // Creates an empty file with mode 0600; cannotOpenTemporaryFile when the system refuses.
        std::function<std::expected<void, RootFileError>(const Path&)> createTemp;
        // Writes all bytes into the file and flushes them to the disk.
        std::function<std::expected<void, RootFileError>(const Path&, std::string_view)> writeAndSync;
        // Mode 0600 and, when the process runs as root, owner and group 0.
        std::function<std::expected<void, RootFileError>(const Path&)> setOwnerAndMode;
        // Replaces `to` in one step; renameFailed on failure.
        std::function<std::expected<void, RootFileError>(const Path& from, const Path& to)> rename;
        std::function<std::expected<void, FileError>(const Path& directory)> syncDirectory;
        std::function<void(const Path&)> removeTemp;
        std::function<std::expected<void, RootFileError>(const Path&)> removeFile;
        std::function<std::expected<void, RootFileError>(const Path& from, const Path& to)> moveFile;
        // The whole file, at most `maxBytes` bytes, only when it is the process's user's alone (readOwnedFile).
        std::function<std::expected<std::string, FileError>(const Path&, std::size_t maxBytes)> readOwned;

        [[nodiscard]] static Syscalls live();
    };

    std::filesystem::path url;
    Syscalls syscalls = Syscalls::live();
    // Where a folder that could not be flushed is told: the change stands, but may not survive a power cut.
    platform::Logger log{nullptr, "", ""};

    // The file's content, at most `maxBytes` bytes (EFBIG beyond). A file that is not a regular one owned by the
    // process's user (root in the daemon), or that its group or others may write, is refused with EACCES: the
    // caller treats it as any file it cannot read.
    [[nodiscard]] std::expected<std::string, FileError> read(std::size_t maxBytes) const;
    // Replaces the file with `bytes`: a temporary file beside it (".session.json-<UUID>.tmp") is written,
    // flushed, given mode 0600 (owner root when running as root) and renamed over the file, then the directory
    // is flushed. A missing directory is first created, with its parents, with mode 0700 and, as root, owned by
    // root; an existing one is secured as above. On failure the old file is untouched and the temporary file
    // gone.
    [[nodiscard]] std::expected<void, RootFileError> write(std::string_view bytes) const;
    // Makes `directory` as a write finds it: created with its parents when missing, and root's with mode 0700.
    [[nodiscard]] static std::expected<void, RootFileError> secureFolder(const std::filesystem::path& directory);
    // Removes the file and then flushes its directory. A file that is already gone counts as removed, without
    // the flush.
    [[nodiscard]] std::expected<void, RootFileError> remove() const;
    // Flushes the file's folder after a change in it; a failure is logged, since the change itself stands.
    void flushFolder() const;
};

} // namespace mirelund::daemon
