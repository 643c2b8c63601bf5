#pragma once

// What tests read and write of files directly, around the code under test: contents and modes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace mirelund::platform::testing {

// The bytes of the file at `path`; empty when there is none, and what was read when a read fails midway.
[[nodiscard]] std::string contentsOf(const std::filesystem::path& path);

// Replaces the file at `path` with `contents` and gives it `mode`.
void writeFile(const std::filesystem::path& path, const std::string& contents, mode_t mode = 0644);

// Replaces whatever is at `path` (a folder and all it holds too) with a sparse file of `size` bytes: as large as
// a reader's bound demands, without taking the disk it claims.
void writeSparseFile(const std::filesystem::path& path, std::uintmax_t size);

// The status of whatever is at `path`, a link itself rather than its target. Throws std::runtime_error when
// nothing is there, which fails the test at once.
[[nodiscard]] struct stat statusOf(const std::filesystem::path& path);

// The permission bits of whatever is at `path`.
[[nodiscard]] mode_t modeOf(const std::filesystem::path& path);

} // namespace mirelund::platform::testing
