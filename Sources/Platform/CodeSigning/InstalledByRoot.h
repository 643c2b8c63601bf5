#pragma once

#include "Platform/CodeSigning/CodeCheckError.h"

#include <expected>
#include <filesystem>

namespace mirelund::platform {

// Whether the file open at `fd` is still the one at `path` (else `replaced`), and whether it and every folder
// above it are owned by root and writable by no one else (else `untrustedOwner`): only then can no one but root
// have put it there or changed it since. Group write counts as writable by others, whatever the group. `path`
// is absolute and free of symbolic links, as the kernel reports the path of an open file, and may carry the
// kernel's " (deleted)" mark.
[[nodiscard]] std::expected<void, CodeCheckError> checkInstalledByRoot(int fd, const std::filesystem::path& path);

} // namespace mirelund::platform
