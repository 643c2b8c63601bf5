#pragma once

// Reading a process's /proc files that list its mappings (maps, smaps), with bounds, for the checks of what a
// process runs.

#include "Platform/CodeSigning/CodeCheckError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform {

// Reads a /proc file a line at a time, never more than `limit` bytes in all nor a line over 8 KiB: past
// either it is `unreadable`. `subject` labels the errors.
class BoundedLines {
public:
    BoundedLines(int fd, std::size_t limit, std::string subject)
        : fd_(fd), limit_(limit), subject_(std::move(subject)) {}

    // The next line without its newline, or nothing at the end of the file.
    [[nodiscard]] std::expected<std::optional<std::string_view>, CodeCheckError> next();

private:
    [[nodiscard]] std::expected<void, CodeCheckError> fill();

    int fd_;
    std::size_t limit_;
    std::string subject_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t total_ = 0;
    bool ended_ = false;
};

// The first word of `rest`, split at runs of spaces; `rest` keeps what follows it.
[[nodiscard]] std::string_view takeWord(std::string_view& rest);

// One mapping as a line of maps lists it and smaps heads it: "start-end perms offset major:minor inode   path".
struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool executable = false;
    std::uint64_t inode = 0;
    std::string path; // empty for plain anonymous memory

    // Its name in /proc/<pid>/map_files.
    [[nodiscard]] std::string range() const;
    [[nodiscard]] std::string name() const { return path.empty() ? "anonymous memory" : path; }
    bool operator==(const Mapping&) const = default;
};

// Nothing for a line that is no mapping.
[[nodiscard]] std::optional<Mapping> parseMapping(std::string_view line);

} // namespace mirelund::platform
