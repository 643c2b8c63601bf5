#include "DaemonCore/HostsFile.h"

#include "DaemonCore/HostsDocument.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/HostsRegions.h"
#include "MirelundCore/Uuid.h"

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mirelund::daemon {
namespace {

namespace fs = std::filesystem;

// The kernel's own bound on the links of one path.
constexpr int kMostLinks = 40;

struct Attributes {
    mode_t mode = 0644;
    uid_t owner = 0;
    gid_t group = 0;
};

[[nodiscard]] bool ours(const struct stat& info) { return info.st_uid == 0 || info.st_uid == ::geteuid(); }

// What the replacement inherits from the current file; what cannot be read, is not a regular file, or is
// another user's (root may have linked a user's file there) falls back to the defaults: a file its owner could
// change would let that user lift the block.
[[nodiscard]] Attributes attributesOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !ours(info)) return {};
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

// Owner before mode: changing the owner may clear set-id bits that the mode must keep.
[[nodiscard]] std::expected<void, FileError> giveAttributes(const fs::path& path, const Attributes& attributes) {
    if (::geteuid() == 0 && ::lchown(path.c_str(), attributes.owner, attributes.group) != 0) {
        return std::unexpected(lastFileError("lchown", path));
    }
    if (::chmod(path.c_str(), attributes.mode) != 0) { return std::unexpected(lastFileError("chmod", path)); }
    return {};
}

[[nodiscard]] bool othersCanWrite(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Whether no one but us can change what `folder` holds: every folder from the root down ours and, unless
// sticky, writable by no one else; a link on the way ours too, and the folders it leads through likewise.
[[nodiscard]] bool onlyWeCanChange(const fs::path& folder, int links = 0) {
    if (links > kMostLinks || !folder.is_absolute()) return false;
    fs::path at;
    for (auto part = folder.begin(); part != folder.end(); ++part) {
        if (part->empty()) continue;
        at /= *part;
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !ours(info)) return false;
        if (S_ISLNK(info.st_mode)) {
            std::error_code error;
            auto real = fs::canonical(at, error);
            if (error) return false;
            for (auto rest = std::next(part); rest != folder.end(); ++rest) real /= *rest;
            return onlyWeCanChange(real, links + 1);
        }
        if (!S_ISDIR(info.st_mode)) return false;
        if (othersCanWrite(info) && (info.st_mode & S_ISVTX) == 0) return false;
    }
    return true;
}

// Where the hosts file's bytes are: the location itself, or the end of the links that start there.
struct Place {
    fs::path file;
    // False for a link that is not followed: the location reads as empty and is replaced, link and all.
    bool followed = true;
};

[[nodiscard]] Place placeOf(const fs::path& location) {
    const Place replaced{location, false};
    fs::path at = location;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat info {};
        const bool there = ::lstat(at.c_str(), &info) == 0;
        const int missing = there ? 0 : errno;
        if (hop == 0 && !(there && S_ISLNK(info.st_mode))) {
            return there && !S_ISREG(info.st_mode) ? replaced : Place{location};
        }
        if (hop > 0) {
            std::error_code unplaced;
            const auto absolute = fs::absolute(at, unplaced);
            if (unplaced || !onlyWeCanChange(absolute.parent_path())) return replaced;
            if (!there) return missing == ENOENT ? Place{at} : replaced;
            if (!ours(info)) return replaced;
            if (!S_ISLNK(info.st_mode)) {
                return S_ISREG(info.st_mode) && !othersCanWrite(info) ? Place{at} : replaced;
            }
        }
        std::error_code error;
        const auto target = fs::read_symlink(at, error);
        if (error) return replaced;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return replaced;
}

// The file the location leads to, opened and read by `read`, which gives it back open; nothing when the location
// reads as the lines last read (no file there, or a link not followed).
template <class Read>
std::expected<std::optional<platform::UniqueFd>, FileError> readFollowingLinks(const fs::path& location, Read read) {
    // A link swapped in between the look and the read shows as ELOOP: look again.
    for (int attempt = 0;; ++attempt) {
        const auto place = placeOf(location);
        if (!place.followed) return std::nullopt;
        auto file = read(place.file);
        if (file) return std::move(*file);
        if (file.error().code != ELOOP || attempt == 2) {
            if (file.error().isMissingFile()) return std::nullopt;
            return std::unexpected(std::move(file.error()));
        }
    }
}

} // namespace

HostsFileError HostsFileError::cannotOpenTemporaryFile(std::string temporaryPath) {
    return {Case::cannotOpenTemporaryFile, std::move(temporaryPath), 0};
}

HostsFileError HostsFileError::renameFailed(std::int32_t errnoValue) { return {Case::renameFailed, {}, errnoValue}; }

std::string HostsFileError::describe() const {
    switch (kind) {
    case Case::cannotOpenTemporaryFile: return "cannot open temporary file " + temporaryPath;
    case Case::renameFailed: break;
    }
    return "rename failed: " + std::generic_category().message(errnoValue);
}

struct HostsFile::LastRead {
    std::mutex lock;
    platform::UniqueFd file;
};

HostsFile::HostsFile(const std::filesystem::path& location, platform::Logger log)
    : path(location), log_(std::move(log)), lastRead_(std::make_shared<LastRead>()) {}

std::expected<std::string, FileError> HostsFile::readData() const {
    std::string content;
    auto read = readFollowingLinks(path, [&](const fs::path& file) -> std::expected<platform::UniqueFd, FileError> {
        auto kept = readAndKeepFile(file);
        if (!kept) return std::unexpected(std::move(kept.error()));
        content = std::move(kept->content);
        return std::move(kept->descriptor);
    });
    if (!read) return std::unexpected(read.error());
    if (!*read) return linesLastRead();
    keepLastRead(std::move(**read));
    return content;
}

std::expected<bool, FileError> HostsFile::holdsRegion() const {
    HostsRegions::RegionSearch search;
    auto read = readFollowingLinks(path, [&](const fs::path& file) {
        search = {};
        return readAndKeepFileInPieces(file, [&](std::string_view piece) { search.add(piece); });
    });
    if (!read) return std::unexpected(read.error());
    // The lines last read are kept without their regions.
    if (!*read) return false;
    keepLastRead(std::move(**read));
    return search.found();
}

void HostsFile::keepLastRead(platform::UniqueFd file) const {
    const std::scoped_lock locked(lastRead_->lock);
    lastRead_->file = std::move(file);
}

std::string HostsFile::linesLastRead() const {
    const std::scoped_lock locked(lastRead_->lock);
    if (!lastRead_->file) return {};
    // The file as it is now, though its name is gone: a file emptied before it was deleted gives no lines.
    const auto bytes = readKeptFile(lastRead_->file, path);
    return bytes ? HostsDocument::removingManagedRegion(*bytes) : std::string();
}

std::expected<void, HostsWriteError> HostsFile::writeData(std::string_view bytes) const {
    return writeData(std::span(&bytes, 1));
}

std::expected<void, HostsWriteError> HostsFile::writeData(std::span<const std::string_view> pieces) const {
    const auto place = placeOf(path);
    const auto temporary = place.file.parent_path() / (std::string(temporaryPrefix) + Uuid::random().text() + ".tmp");
    const auto attributes = place.followed ? attributesOf(place.file) : Attributes{};
    if (!createExclusive(temporary, 0600, Umask::ignored)) {
        return std::unexpected(HostsFileError::cannotOpenTemporaryFile(temporary.string()));
    }
    const auto fail = [&](HostsWriteError error) {
        (void)::unlink(temporary.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = writeAndSync(temporary, pieces); !written) return fail(std::move(written.error()));
    if (auto given = giveAttributes(temporary, attributes); !given) return fail(std::move(given.error()));
    // A file cannot be renamed over a folder: the folder goes aside with what it holds.
    struct stat info {};
    if (!place.followed && ::lstat(place.file.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        ::rename(place.file.c_str(), movedAsidePathBeside(place.file).c_str()) != 0) {
        return fail(HostsFileError::renameFailed(errno));
    }
    platform::UniqueFd replacement(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (::rename(temporary.c_str(), place.file.c_str()) != 0) return fail(HostsFileError::renameFailed(errno));
    // Without this a power cut could bring back the old file, and with it a block whose session is over.
    if (auto flushed = syncDirectory(place.file.parent_path()); !flushed)
        log_.error(unflushedFolderMessage(flushed.error()));
    // The new file is kept in place of the one it replaced, which is freed now, by the write that replaced it, rather
    // than by whichever read comes next; and after the flush, which then need not carry the freeing to the disk.
    if (replacement) keepLastRead(std::move(replacement));
    return {};
}

} // namespace mirelund::daemon
