#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirelund::platform {

// The variable that names the user's runtime folder, which the session's manager makes for that user alone.
inline constexpr std::string_view kRuntimeDirectoryVariable = "XDG_RUNTIME_DIR";

struct ControlFolderError {
    std::string reason;

    bool operator==(const ControlFolderError&) const = default;
};

// The folder of the application's control socket, "mirelund" in the user's runtime folder: `runtimeDirectory`
// is the variable's value, which must be an absolute path.
[[nodiscard]] std::expected<std::filesystem::path, ControlFolderError> controlFolder(const char* runtimeDirectory);

// The socket in that folder.
[[nodiscard]] inline std::filesystem::path controlSocket(const std::filesystem::path& folder) {
    return folder / "control";
}

} // namespace mirelund::platform
