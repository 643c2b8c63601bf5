/*
 * Finds the bundle folder by climbing from an executable's path.
 */
#include "DaemonClient/Bundle.h"

#include <system_error>

namespace mirelund::app {

Bundle Bundle::main() {
    std::error_code failure;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? Bundle{} : containing(executable);
}

Bundle Bundle::containing(const std::filesystem::path& executable) {
    // "/opt/M.app/Contents/MacOS/m" climbs to "Contents" and gives "/opt/M.app"; the root has no
    // relative path, which ends the climb.
    for (auto folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (folder.filename() == "Contents") return {folder.parent_path()};
    }
    return {executable.parent_path()};
}

} // namespace mirelund::app
