#pragma once

#include "DaemonCore/RootFileError.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

// The few POSIX file calls the daemon's stores share. None follows a symbolic link at the last component, and
// modes are set exactly: the process's umask never narrows them.
namespace mirelund::daemon::FileCalls {

// The failure of the system call just made on `path`, with its errno value.
[[nodiscard]] std::unexpected<RootFileError> failure(const char* call, const std::filesystem::path& path);
// Whether anything, even a dangling symbolic link, exists at `path`.
[[nodiscard]] bool exists(const std::filesystem::path& path);
// The whole contents of a file; a missing file fails with an error whose isMissingFile() holds.
[[nodiscard]] std::expected<std::string, RootFileError> readWholeFile(const std::filesystem::path& path);
// Creates one directory with `mode`; its parent must exist.
[[nodiscard]] std::expected<void, RootFileError> makeDirectory(const std::filesystem::path& path, mode_t mode);
// Creates an empty file with `mode`; fails with EEXIST when anything is already there.
[[nodiscard]] std::expected<void, RootFileError> createEmptyFile(const std::filesystem::path& path, mode_t mode);
// Replaces the contents of an existing file with `bytes` and flushes them to the disk before closing it.
[[nodiscard]] std::expected<void, RootFileError> writeAndSync(const std::filesystem::path& path,
                                                             std::string_view bytes);
// Flushes a directory's entries to the disk, so that a rename or removal in it survives power loss. Failures
// are ignored: the caller's change has already happened.
void syncDirectory(const std::filesystem::path& path);

} // namespace mirelund::daemon::FileCalls
