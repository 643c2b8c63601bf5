#include "DaemonCore/RootOwnedFile.h"

#include "DaemonCore/FileCalls.h"
#include "MirelundCore/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelund::daemon {
namespace {

using Path = std::filesystem::path;

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;

using Result = std::expected<void, RootFileError>;

bool runsAsRoot() {
    return ::geteuid() == 0;
}

Result createWithParents(const Path& directory) {
    const Path parent = directory.parent_path();
    if (!parent.empty() && parent != directory && !FileCalls::exists(parent)) {
        if (auto made = createWithParents(parent); !made) return made;
    }
    return FileCalls::makeDirectory(directory, kDirectoryMode);
}

Result ensureDirectory(const Path& directory) {
    if (directory.empty() || FileCalls::exists(directory)) return {};
    if (auto made = createWithParents(directory); !made) return made;
    // Created by root it is root's already; the chown only covers a group inherited from the parent.
    if (runsAsRoot()) (void)::chown(directory.c_str(), 0, 0);
    return {};
}

Path temporaryLocation(const Path& url) {
    return url.parent_path() / ("." + url.filename().string() + "-" + Uuid::random().text() + ".tmp");
}

} // namespace

RootOwnedFile::Syscalls RootOwnedFile::Syscalls::live() {
    return Syscalls{
        .createTemp = [](const Path& path) -> Result {
            auto created = FileCalls::createEmptyFile(path, kFileMode);
            if (created) return {};
            return std::unexpected(RootFileError::cannotOpenTemporaryFile(path.string(), created.error().errnoValue));
        },
        .writeAndSync = FileCalls::writeAndSync,
        .setOwnerAndMode = [](const Path& path) -> Result {
            if (::chmod(path.c_str(), kFileMode) != 0) return FileCalls::failure("chmod", path);
            if (runsAsRoot() && ::chown(path.c_str(), 0, 0) != 0) return FileCalls::failure("chown", path);
            return {};
        },
        .rename = [](const Path& from, const Path& to) -> Result {
            if (std::rename(from.c_str(), to.c_str()) == 0) return {};
            const int code = errno;
            return std::unexpected(RootFileError::renameFailed(to.string(), code));
        },
        .syncDirectory = FileCalls::syncDirectory,
        .removeTemp = [](const Path& path) { (void)::unlink(path.c_str()); },
        .removeFile = [](const Path& path) -> Result {
            if (::unlink(path.c_str()) != 0) return FileCalls::failure("unlink", path);
            return {};
        },
        .moveFile = [](const Path& from, const Path& to) -> Result {
            if (std::rename(from.c_str(), to.c_str()) != 0) return FileCalls::failure("rename", from);
            return {};
        },
    };
}

Result RootOwnedFile::write(std::string_view bytes) const {
    if (auto directory = ensureDirectory(url.parent_path()); !directory) return directory;
    const Path temporary = temporaryLocation(url);
    if (auto created = syscalls.createTemp(temporary); !created) return created;
    auto replaced = syscalls.writeAndSync(temporary, bytes);
    if (replaced) replaced = syscalls.setOwnerAndMode(temporary);
    if (replaced) replaced = syscalls.rename(temporary, url);
    if (!replaced) {
        syscalls.removeTemp(temporary);
        return replaced;
    }
    syscalls.syncDirectory(url.parent_path());
    return {};
}

Result RootOwnedFile::remove() const {
    auto removed = syscalls.removeFile(url);
    if (!removed) {
        if (removed.error().isMissingFile()) return {};
        return removed;
    }
    syscalls.syncDirectory(url.parent_path());
    return {};
}

} // namespace mirelund::daemon
