/*
 * Derives a user's config folder from the environment's values, and from it the paths of a
 * preferences domain's file and lock file. Nothing is created or opened here.
 */
#include "Platform/Paths/UserFolders.h"

#include <string>

namespace mirelund::platform {
namespace {

[[nodiscard]] std::expected<std::filesystem::path, PathError>
inConfigHome(std::string_view domain, const UserFolders& folders, std::string name) {
    // The domain is checked, not the finished name: ".." with its ending would be "...json", which
    // passes as a plain name, and an empty domain would give ".json".
    if (!isPlainName(domain)) return std::unexpected(PathError{PathProblem::invalidName, std::string(domain)});
    return (folders.configHome / name).lexically_normal();
}

} // namespace

std::expected<UserFolders, PathError> UserFolders::fromEnvironmentValues(const char* xdgConfigHome, const char* home) {
    const auto configHome = xdgBaseFolder(xdgConfigHome, home, ".config");
    if (!configHome) return std::unexpected(PathError{PathProblem::relativeRoot, home ? home : ""});
    return UserFolders{*configHome};
}

std::expected<std::filesystem::path, PathError> preferencesFile(std::string_view domain, const UserFolders& folders) {
    return inConfigHome(domain, folders, std::string(domain) + ".json");
}

std::expected<std::filesystem::path, PathError> preferencesLockFile(std::string_view domain,
                                                                    const UserFolders& folders) {
    return inConfigHome(domain, folders, "." + std::string(domain) + ".lock");
}

} // namespace mirelund::platform
