/*
 * Compares an open file with what its path names now, then checks owner and mode of the file and
 * of each folder up to the root. Identity comes first, because the folders above a path say
 * nothing about a file that is no longer there. The file's own owner and mode are taken from the
 * descriptor, the folders' from their paths.
 */
#include "Platform/CodeSigning/InstalledByRoot.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace mirelund::platform {
namespace {

[[nodiscard]] std::expected<void, CodeCheckError> ownedByRootAlone(const struct stat& status,
                                                                   const std::filesystem::path& path) {
    if (status.st_uid != 0) {
        return std::unexpected(CodeCheckError{CodeCheckProblem::untrustedOwner,
                                              fmt::format("{} is owned by uid {}", path.string(), status.st_uid)});
    }
    // Mode 0755 passes; 0775 leaves the group write bit, 0020, and is refused.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(
            CodeCheckError{CodeCheckProblem::untrustedOwner, fmt::format("{} is writable by others (mode {:04o})",
                                                                         path.string(), status.st_mode & 07777)});
    }
    return {};
}

// Called just for a file with no links left, since a file that still has its name may really be
// called something ending in this mark.
[[nodiscard]] std::filesystem::path formerName(const std::filesystem::path& path) {
    constexpr std::string_view kMark = " (deleted)";
    std::string_view text = path.native();
    if (text.ends_with(kMark)) text.remove_suffix(kMark.size());
    return text;
}

} // namespace

std::expected<void, CodeCheckError> checkInstalledByRoot(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return std::unexpected(failedCall("fstat", path.native(), errno));
    // The kernel marks the path of a file that has lost its name; the name it had is what is asked about.
    const auto named = opened.st_nlink == 0 ? formerName(path) : path;
    struct stat atPath {};
    if (::stat(named.c_str(), &atPath) != 0) {
        // A missing name is an answer, `replaced`; any other failure of stat leaves the question
        // open and is reported as a failed call.
        if (errno != ENOENT) return std::unexpected(failedCall("stat", named.native(), errno));
        return std::unexpected(
            CodeCheckError{CodeCheckProblem::replaced, fmt::format("nothing is at {} any more", named.string())});
    }
    // Device and inode together identify a file, and the open descriptor keeps the inode number
    // from being reused during the comparison.
    if (atPath.st_dev != opened.st_dev || atPath.st_ino != opened.st_ino) {
        return std::unexpected(
            CodeCheckError{CodeCheckProblem::replaced, fmt::format("another file is at {} now", named.string())});
    }
    if (auto owned = ownedByRootAlone(opened, path); !owned) return owned;

    // For /usr/bin/tool this visits /usr/bin, /usr and /. The root is its own parent, which ends
    // the loop after the root itself has been checked.
    for (auto folder = path.parent_path();; folder = folder.parent_path()) {
        struct stat status {};
        // lstat does not follow a symbolic link, so a link in place of a folder is refused below
        // as no folder.
        if (::lstat(folder.c_str(), &status) != 0) return std::unexpected(failedCall("lstat", folder.native(), errno));
        if (!S_ISDIR(status.st_mode)) {
            return std::unexpected(
                CodeCheckError{CodeCheckProblem::untrustedOwner, fmt::format("{} is not a folder", folder.string())});
        }
        if (auto owned = ownedByRootAlone(status, folder); !owned) return owned;
        if (folder == folder.parent_path()) return {};
    }
}

} // namespace mirelund::platform
