/*
 * Derives the control folder from the runtime directory's value, so "/run/user/1000" gives
 * "/run/user/1000/mirelund"; nothing is created or looked up on disk.
 */
#include "Platform/Instance/ControlFolder.h"

#include <fmt/format.h>

namespace mirelund::platform {

std::expected<std::filesystem::path, ControlFolderError> controlFolder(const char* runtimeDirectory) {
    // Tested first, since a path cannot be built from null.
    if (runtimeDirectory == nullptr || runtimeDirectory[0] == '\0') {
        return std::unexpected(ControlFolderError{fmt::format("{} is not set", kRuntimeDirectoryVariable)});
    }
    const std::filesystem::path runtime(runtimeDirectory);
    if (!runtime.is_absolute()) {
        return std::unexpected(
            ControlFolderError{fmt::format("{} is not an absolute path", kRuntimeDirectoryVariable)});
    }
    return runtime / "mirelund";
}

} // namespace mirelund::platform
