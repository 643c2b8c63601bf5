#pragma once

// The values the kernel hands a program at its start, as /proc/<pid>/auxv keeps them: pairs of 64-bit words of
// this machine, a type (AT_*) and its value, ended by AT_NULL. They are the kernel's copy, taken at exec: what
// the program later writes over its own copy on its stack does not show here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace mirelund::platform {

// The value of `type` in `vector`; nothing when `vector` is not whole pairs ended by AT_NULL, or lacks `type`.
[[nodiscard]] std::optional<std::uint64_t> auxiliaryValue(std::span<const std::byte> vector, std::uint64_t type);

// Whether the kernel loaded an ELF interpreter for the program of the process whose /proc/<pid> folder is
// `processFolder` (a non-zero AT_BASE). A dynamic loader run as a command, or a static program, was started
// without one. Nothing when the vector cannot be read or is over 4 KiB, far above the kernel's.
[[nodiscard]] std::optional<bool> startedThroughInterpreter(int processFolder);

} // namespace mirelund::platform
