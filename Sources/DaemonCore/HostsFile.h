#pragma once

#include "MirelundCore/Files/FileSystem.h"
#include "Platform/Log/Logger.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace mirelund::daemon {

// The two failures of the hosts file's replacement that are its own; every other failed call is a
// FileError naming the call.
struct HostsFileError {
    enum class Case { cannotOpenTemporaryFile, renameFailed };

    Case kind = Case::cannotOpenTemporaryFile;
    std::string temporaryPath;   // cannotOpenTemporaryFile only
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
// A hosts file that is not there, or that is no regular file (a pipe, a folder), reads as the lines outside the
// block that the last read found, and the next write puts them back with the block: the file last read or
// written is kept open, so its lines outlive its deletion. A folder in the file's place is moved aside, never removed.
//
// The location may be a symbolic link, or become one while the daemon runs: every read and write resolves it
// afresh and works on the link's target, so the link stays a link and what the resolver reads is what the
// daemon wrote. A link is followed only where no one but root (or the daemon's own user) could change where it
// leads or what is there: every link of the chain and the target owned by root, the target a regular file (or
// not there yet) that no one else can write, in folders that no one else can write (a sticky folder keeps
// root's entries root's). Anything else at the end of a link (a folder, a pipe, another user's file, a file in
// a folder another user can change) would let that user stall the daemon's reads or steer its writes, so such
// a link reads as the lines last read, as a missing file does, and a write replaces the link itself with a
// regular file of mode 0644 owned by root.
struct HostsFile {
    // `log` hears of a folder that could not be flushed after a write.
    explicit HostsFile(const std::filesystem::path& location, platform::Logger log = platform::Logger(nullptr, "", ""));

    // The location as given; links in it are resolved at each read and write.
    std::filesystem::path path;

    [[nodiscard]] std::expected<std::string, FileError> readData() const;
    // Whether the bytes readData would give hold a marked region, found while the file is read a piece at a time:
    // the check after a removal costs no second copy of a file of megabytes.
    [[nodiscard]] std::expected<bool, FileError> holdsRegion() const;

    // How the temporary files of its writes begin: ".mirelund-<UUID>.tmp".
    static constexpr std::string_view temporaryPrefix = ".mirelund-";

    // Writes `bytes` to ".mirelund-<UUID>.tmp" beside the file, flushes it to the disk, gives it the file's
    // permissions (0644 when they cannot be read) and, as root, its owner and group (0 and 0 when they cannot
    // be read), and renames it over the file. On failure the file is untouched and the temporary file gone.
    // The folder is flushed after the rename, so that the rename itself survives a power cut.
    [[nodiscard]] std::expected<void, HostsWriteError> writeData(std::string_view bytes) const;
    // The same for bytes given in pieces, written one after the other.
    [[nodiscard]] std::expected<void, HostsWriteError> writeData(std::span<const std::string_view> pieces) const;

    // The same place; what each copy last read does not count.
    bool operator==(const HostsFile& other) const { return path == other.path; }

private:
    struct LastRead;

    // The lines outside the block of the file last read, or nothing when there was none.
    [[nodiscard]] std::string linesLastRead() const;
    void keepLastRead(platform::UniqueFd file) const;

    platform::Logger log_;
    // Shared by copies: whichever copy read last, the lines are the file's latest.
    std::shared_ptr<LastRead> lastRead_;
};

} // namespace mirelund::daemon
