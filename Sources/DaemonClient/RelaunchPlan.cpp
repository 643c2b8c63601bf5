/*
 * Chooses between activating a running copy and launching one, by comparing paths as text;
 * symbolic links are not resolved.
 */
#include "DaemonClient/RelaunchPlan.h"

namespace mirelund::app {

namespace {

// "/opt/./Mirelund.app/" and "/opt/Mirelund.app" name the same bundle.
[[nodiscard]] std::filesystem::path standardized(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // Normalising keeps a trailing slash, so "/opt/Mirelund.app/" has an empty filename and its
    // parent is "/opt/Mirelund.app". The root itself is left alone.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

} // namespace

RelaunchPlan RelaunchPlan::decide(const std::filesystem::path& target, const std::vector<Running>& running,
                                  pid_t selfPID) {
    const auto wanted = standardized(target);
    for (const auto& [bundle, pid] : running) {
        if (pid != selfPID && bundle && standardized(*bundle) == wanted) return {Kind::activate, pid};
    }
    return {Kind::launch, 0};
}

} // namespace mirelund::app
