#pragma once

// A file the person's own programs keep for them: their lists, their settings, where their widgets stand. Such a
// file holds what the person entered, so a failing disk must never pass for a first run and a damaged file is set
// aside, never written over.
//
// - Only a missing file (ENOENT) is "no file yet". Every other failure to read is an error, and the caller keeps
//   what it has, writes nothing over the file, and reads again at its next change or launch.
// - A symbolic link at the path, as a dotfiles manager makes, is followed to its end, which must be a regular
//   file the person (the effective user) owns; any other end is refused with EPERM, and a link that leads
//   nowhere with ENOENT under the call "follow". Writes go to the link's end, so the link stays.
// - A thing at the path that no one could read as a file (a pipe, a socket, a device, a folder) or a file beyond
//   the caller's bound is `damaged`, as is content the caller cannot decode: it is set aside, never deleted.

#include "MirelundCore/Files/FileSystem.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund {

struct PersonalFileRead {
    enum class State { missing, read, damaged };
    State state = State::missing;
    // The file's bytes, when read.
    std::string bytes;
    // Why it is damaged, when it is.
    std::optional<FileError> damage;
};

[[nodiscard]] std::expected<PersonalFileRead, FileError> readPersonalFile(const std::filesystem::path& path,
                                                                          std::size_t maxBytes = defaultReadLimit);

// Where a write of `path` must land: the end of the link at `path` when there is one (checked as a read checks
// it), else `path` itself, also when nothing is there yet.
[[nodiscard]] std::expected<std::filesystem::path, FileError> personalFileTarget(const std::filesystem::path& path);

// Replaces the file at `path`, or the end of the link there, atomically (as writeAtomically does).
[[nodiscard]] std::expected<void, FileError> writePersonalFile(const std::filesystem::path& path,
                                                               std::string_view bytes);

// How many damaged copies of one file are kept beside it: "<name>.broken", then "<name>.broken.2" and on.
inline constexpr int maxSetAsideCopies = 10;

// Moves what is at `path` to the first free name of its set-aside copies, never over an earlier copy. A link is
// left in place and the `bytes` read through it are copied instead, so that the link's end can be written again.
// Fails with EEXIST once every name is taken; then nothing has moved and the caller must not write `path`.
[[nodiscard]] std::expected<std::filesystem::path, FileError> setAsideDamaged(const std::filesystem::path& path,
                                                                              const std::optional<std::string>& bytes);

} // namespace mirelund
