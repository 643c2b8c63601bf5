#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace mirelund::platform {

// A running process's audit token on Linux: eight 32-bit words, in machine byte order when written out as 32
// bytes — login uid, effective uid, effective gid, real uid, real gid, pid, session id, and the low 32 bits of
// the process's start time (in clock ticks since boot) as the pid's version. A pid reused by a later process
// comes with another start time, so a token never carries an old process's identity over to a new one.
struct ProcessToken {
    static constexpr std::size_t wordCount = 8;
    static constexpr std::size_t pidWord = 5;
    static constexpr std::size_t pidVersionWord = 7;

    std::array<std::uint32_t, wordCount> words{};

    [[nodiscard]] pid_t pid() const { return static_cast<pid_t>(words[pidWord]); }
    [[nodiscard]] std::uint32_t pidVersion() const { return words[pidVersionWord]; }

    // Read from /proc; the description of what failed when the process is gone or cannot be read, or when it
    // changed while it was read (its pid was reused in between).
    [[nodiscard]] static std::expected<ProcessToken, std::string> ofProcess(pid_t pid);
    // The 32-byte form; nothing for any other length.
    [[nodiscard]] static std::optional<ProcessToken> fromBytes(std::span<const std::byte> bytes);
    [[nodiscard]] std::array<std::byte, wordCount * 4> bytes() const;

    bool operator==(const ProcessToken&) const = default;
};

// The pid's version of the process that holds `pid` now: the low 32 bits of its start time.
[[nodiscard]] std::expected<std::uint32_t, std::string> currentPidVersion(pid_t pid);

} // namespace mirelund::platform
