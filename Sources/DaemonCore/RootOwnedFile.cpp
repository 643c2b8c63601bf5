/*
 * Reads, replaces and removes a single file in a folder that is kept closed to other users. A
 * write fills a temporary file beside the target, sets its owner and mode, renames it over the
 * target and then flushes the folder; a step that fails skips the ones after it. These steps go
 * through the Syscalls table, which live fills with real calls, while the folder checks call the
 * system directly.
 */
#include "DaemonCore/RootOwnedFile.h"

#include "MirelundCore/Files/FileSystem.h"
#include "Platform/Runtime/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelund::daemon {
namespace {

using Path = std::filesystem::path;
using Kind = RootFileError::Kind;
using Result = std::expected<void, RootFileError>;

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;

// Changing a file's owner takes root's rights, so without them the ownership steps are skipped
// rather than failed.
bool runsAsRoot() { return ::geteuid() == 0; }

// A shared file call's outcome, its failure marked with `kind`.
Result marked(std::expected<void, FileError> done, Kind kind = Kind::failedCall) {
    if (done) return {};
    return std::unexpected(RootFileError{kind, std::move(done.error())});
}

// Takes the error code from errno, so call it straight after the failed call, before anything else
// can change errno.
Result failedCall(const char* call, const Path& path) {
    return std::unexpected(RootFileError{Kind::failedCall, lastFileError(call, path)});
}

Result createWithParents(const Path& directory) {
    const Path parent = directory.parent_path();
    // The root folder is its own parent and a single relative name has an empty one; both end the
    // recursion. With only /a present, /a/b/c first makes /a/b, then itself.
    if (!parent.empty() && parent != directory && !entryExists(parent)) {
        if (auto made = createWithParents(parent); !made) return made;
    }
    return marked(makeDirectory(directory, kDirectoryMode));
}

// Works on the opened folder, so that what is fixed is what was checked. A missing folder is left to the writer.
std::expected<void, FileError> secureExisting(const Path& directory) {
    // O_NOFOLLOW refuses a link in the folder's place, so the owner and mode of the link's target
    // are never changed through it.
    const platform::UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        // Captured before is_symlink runs, since that may overwrite errno.
        auto failed = lastFileError("open", directory);
        if (failed.code == ENOENT) return {};
        // O_DIRECTORY may win over O_NOFOLLOW and report a link to a folder as ENOTDIR.
        if (failed.code == ENOTDIR && std::filesystem::is_symlink(directory)) failed.code = ELOOP;
        return std::unexpected(std::move(failed));
    }
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) return std::unexpected(lastFileError("fstat", directory));
    if (runsAsRoot() && (status.st_uid != 0 || status.st_gid != 0) && ::fchown(folder.get(), 0, 0) != 0)
        return std::unexpected(lastFileError("fchown", directory));
    // The mask drops the file type but keeps the set-id and sticky bits, so 01700 is reset to 0700
    // just as 0755 is.
    if ((status.st_mode & 07777) != kDirectoryMode && ::fchmod(folder.get(), kDirectoryMode) != 0)
        return std::unexpected(lastFileError("fchmod", directory));
    return {};
}

Result ensureDirectory(const Path& directory) {
    // A bare file name has an empty parent path, which leaves no folder to prepare.
    if (directory.empty()) return {};
    if (entryExists(directory)) return marked(secureExisting(directory));
    if (auto made = createWithParents(directory); !made) return made;
    // Created by root it is root's already; the chown only covers a group inherited from the parent.
    if (runsAsRoot()) (void)::chown(directory.c_str(), 0, 0);
    return {};
}

// A link to a folder answers false, because lstat looks at the link itself; rename can replace a
// link, so it need not be moved aside.
[[nodiscard]] bool isFolder(const Path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

RootOwnedFile::Syscalls RootOwnedFile::Syscalls::live() {
    return Syscalls{
        .createTemp =
            [](const Path& path) {
                return marked(createExclusive(path, kFileMode, Umask::ignored), Kind::cannotOpenTemporaryFile);
            },
        .writeAndSync = [](const Path& path,
                           std::string_view bytes) { return marked(mirelund::writeAndSync(path, bytes)); },
        .setOwnerAndMode = [](const Path& path) -> Result {
            if (::chmod(path.c_str(), kFileMode) != 0) return failedCall("chmod", path);
            if (runsAsRoot() && ::chown(path.c_str(), 0, 0) != 0) return failedCall("chown", path);
            return {};
        },
        .rename = [](const Path& from, const Path& to) { return marked(renameFile(from, to), Kind::renameFailed); },
        .syncDirectory = [](const Path& directory) { return mirelund::syncDirectory(directory); },
        .removeTemp = [](const Path& path) { (void)mirelund::removeFile(path); },
        .removeFile = [](const Path& path) { return marked(mirelund::removeFile(path)); },
        // A failed move names the file that stayed where it was.
        .moveFile = [](const Path& from, const Path& to) -> Result {
            if (std::rename(from.c_str(), to.c_str()) != 0) return failedCall("rename", from);
            return {};
        },
        .readOwned = [](const Path& path, std::size_t maxBytes) { return readOwnedFile(path, ::geteuid(), maxBytes); },
    };
}

std::expected<std::string, FileError> RootOwnedFile::read(std::size_t maxBytes) const {
    // The folder's owner and mode are put right before the file is opened, and a folder that
    // cannot be secured fails the read.
    if (auto secured = secureExisting(url.parent_path()); !secured) return std::unexpected(std::move(secured.error()));
    return syscalls.readOwned(url, maxBytes);
}

Result RootOwnedFile::secureFolder(const Path& directory) { return ensureDirectory(directory); }

Result RootOwnedFile::write(std::string_view bytes) const {
    if (auto directory = ensureDirectory(url.parent_path()); !directory) return directory;
    const Path temporary = temporaryPathBeside(url);
    // Returns without the clean-up below: whatever stands under that name was not made by this
    // write.
    if (auto created = syscalls.createTemp(temporary); !created) return created;
    // The bytes are synced before the rename, so that after a crash the real name does not lead to
    // a half-written file.
    auto replaced = syscalls.writeAndSync(temporary, bytes);
    // Done while the file still has its temporary name, so it never appears under the real one
    // with another owner or mode.
    if (replaced) replaced = syscalls.setOwnerAndMode(temporary);
    // A file cannot be renamed over a folder that careless root left in its place: the folder goes aside.
    if (replaced && isFolder(url)) replaced = syscalls.moveFile(url, movedAsidePathBeside(url));
    if (replaced) replaced = syscalls.rename(temporary, url);
    if (!replaced) {
        // The outcome of this removal is not looked at; the caller gets the error of the step that
        // failed.
        syscalls.removeTemp(temporary);
        return replaced;
    }
    flushFolder();
    return {};
}

Result RootOwnedFile::remove() const {
    auto removed = syscalls.removeFile(url);
    if (!removed) {
        // A missing file counts as removed and returns before the flush, because the folder has
        // not changed.
        if (removed.error().file.isMissingFile()) return {};
        return removed;
    }
    flushFolder();
    return {};
}

// A failed flush is logged and not returned: the rename or removal has already taken effect, so
// the caller still sees success.
void RootOwnedFile::flushFolder() const {
    if (auto flushed = syscalls.syncDirectory(url.parent_path()); !flushed)
        log.error(unflushedFolderMessage(flushed.error()));
}

} // namespace mirelund::daemon
