#include "Platform/Paths/UserFolders.h"

#include <string>

namespace mirelund::platform {
namespace {

[[nodiscard]] bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

[[nodiscard]] std::expected<std::filesystem::path, PathError> inConfigHome(std::string_view domain,
                                                                          const UserFolders& folders,
                                                                          std::string name) {
    if (!isPlainName(domain)) return std::unexpected(PathError{PathProblem::invalidName, std::string(domain)});
    return (folders.configHome / name).lexically_normal();
}

} // namespace

std::expected<UserFolders, PathError> UserFolders::fromEnvironmentValues(const char* xdgConfigHome,
                                                                         const char* home) {
    if (xdgConfigHome && *xdgConfigHome) {
        std::filesystem::path folder(xdgConfigHome);
        if (folder.is_absolute()) return UserFolders{folder.lexically_normal()};
    }
    if (home && *home) {
        std::filesystem::path folder(home);
        if (folder.is_absolute()) return UserFolders{(folder / ".config").lexically_normal()};
    }
    return std::unexpected(PathError{PathProblem::relativeRoot, home ? home : ""});
}

std::expected<std::filesystem::path, PathError> preferencesFile(std::string_view domain, const UserFolders& folders) {
    return inConfigHome(domain, folders, std::string(domain) + ".json");
}

std::expected<std::filesystem::path, PathError> preferencesLockFile(std::string_view domain,
                                                                    const UserFolders& folders) {
    return inConfigHome(domain, folders, "." + std::string(domain) + ".lock");
}

} // namespace mirelund::platform
