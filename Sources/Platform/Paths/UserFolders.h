#pragma once

#include "Platform/Paths/SystemPaths.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace mirelund::platform {

// The per-user folders of the XDG base-directory rules that programs run by the user (the application, the
// keeper) keep their files in. Only a program's wiring reads the environment; everything else is handed a
// UserFolders, so tests run under temp folders.
struct UserFolders {
    std::filesystem::path configHome; // absolute

    // From the values of XDG_CONFIG_HOME and HOME as the environment gives them: XDG_CONFIG_HOME when it is an
    // absolute path (a relative one is ignored, as the rules say), else "$HOME/.config". `relativeRoot` when
    // neither gives an absolute folder.
    [[nodiscard]] static std::expected<UserFolders, PathError> fromEnvironmentValues(const char* xdgConfigHome,
                                                                                     const char* home);

    bool operator==(const UserFolders&) const = default;
};

// The file that holds a preferences domain ("com.example.mirelund.app" -> "<configHome>/com.example.mirelund.app.json"),
// and the lock file its writers take ("<configHome>/.com.example.mirelund.app.lock"). The domain must be a plain
// file name, else `invalidName`.
[[nodiscard]] std::expected<std::filesystem::path, PathError> preferencesFile(std::string_view domain,
                                                                              const UserFolders& folders);
[[nodiscard]] std::expected<std::filesystem::path, PathError> preferencesLockFile(std::string_view domain,
                                                                                  const UserFolders& folders);

} // namespace mirelund::platform
