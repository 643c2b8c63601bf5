#pragma once

#include "Platform/CodeSigning/CodeCheckError.h"

#include <sys/types.h>

#include <cstddef>
#include <expected>

namespace mirelund::platform {

// What a running process executes besides the start of its executable, and who can steer it. Both checks read
// the process through `processFolder`, its /proc/<pid> folder opened while the process was known to be the
// one meant, so that a pid handed on since cannot be read in its place; `pid` only labels the errors. Both
// need root to read a process of another user.

// Every executable mapping must be a file owned by root and writable by no one else, judged by the mapped file
// itself (/proc/<pid>/map_files), not by whatever now holds its name, with not one of its pages changed in
// memory; anonymous executable memory is allowed only as the kernel's own pages ([vdso], [vsyscall]). This is
// what stops a user from lending our programs code of their own through LD_PRELOAD, a memfd or a debugger:
// `untrustedCode`. A mapping that goes away while it is read, more than `kMaxMappingBytes` of mappings or more
// than `kMaxCodeMappings` executable ones is `unreadable`.
[[nodiscard]] std::expected<void, CodeCheckError> checkLoadedCode(int processFolder, pid_t pid);

// No thread of the process may be traced, since its tracer can change what it runs and sends: `traced`.
// More than `kMaxThreads` threads is `unreadable`.
[[nodiscard]] std::expected<void, CodeCheckError> checkUntraced(int processFolder, pid_t pid);

// Bounds on what is read of a process, far above what our programs need, so that a process built to be large
// costs its check no more than this. A mapping takes under a kilobyte of /proc/<pid>/smaps.
inline constexpr std::size_t kMaxMappingBytes = 4 << 20;
inline constexpr std::size_t kMaxCodeMappings = 1024;
inline constexpr std::size_t kMaxThreads = 1024;

} // namespace mirelund::platform
