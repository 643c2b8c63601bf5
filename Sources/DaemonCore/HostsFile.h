#pragma once

#include "MirelundCore/Files/FileSystem.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace mirelund::daemon {

// The two failures of the hosts file's replacement that are its own; every other failed call is a
// FileError naming the call.
struct HostsFileError {
    enum class Case { cannotOpenTemporaryFile, renameFailed };

    Case kind = Case::cannotOpenTemporaryFile;
    std::string temporaryPath; // cannotOpenTemporaryFile only
    std::int32_t errnoValue = 0; // renameFailed only

    [[nodiscard]] static HostsFileError cannotOpenTemporaryFile(std::string temporaryPath);
    [[nodiscard]] static HostsFileError renameFailed(std::int32_t errnoValue);

    // "cannot open temporary file /etc/.mirelund-….tmp", "rename failed: Device or resource busy"
    [[nodiscard]] std::string describe() const;

    bool operator==(const HostsFileError&) const = default;
};

using HostsWriteError = std::variant<HostsFileError, FileError>;

// The hosts file the daemon blocks in. Reads see the old bytes or the new ones, never a mix, because a write
// replaces the file by renaming a finished temporary file over it. The file keeps its permissions and, when
// the daemon runs as root, its owner and group. There is no lock here: writers hold the mutation lock.
//
// A hosts file that is not there reads as empty, so that the next write puts it back.
//
// The location may be a symbolic link, or become one while the daemon runs: every read and write resolves it
// afresh and works on the link's target, so the link stays a link and what the resolver reads is what the
// daemon wrote. A link is followed only where no one but root (or the daemon's own user) could change where it
// leads or what is there: every link of the chain and the target owned by root, the target a regular file (or
// not there yet) that no one else can write, in folders that no one else can write (a sticky folder keeps
// root's entries root's). Anything else at the end of a link (a folder, a pipe, another user's file, a file in
// a folder another user can change) would let that user stall the daemon's reads or steer its writes, so such
// a link reads as empty and a write replaces the link itself with a regular file of mode 0644 owned by root.
struct HostsFile {
    explicit HostsFile(const std::filesystem::path& location);

    // The location as given; links in it are resolved at each read and write.
    std::filesystem::path path;

    [[nodiscard]] std::expected<std::string, FileError> readData() const;

    // Writes `bytes` to ".mirelund-<UUID>.tmp" beside the file, flushes it to the disk, gives it the file's
    // permissions (0644 when they cannot be read) and, as root, its owner and group (0 and 0 when they cannot
    // be read), and renames it over the file. On failure the file is untouched and the temporary file gone.
    // The folder is flushed after the rename, so that the rename itself survives a power cut.
    [[nodiscard]] std::expected<void, HostsWriteError> writeData(std::string_view bytes) const;

    bool operator==(const HostsFile&) const = default;
};

} // namespace mirelund::daemon
