/*
 * Turns the environment's three values into the app group's container and the doorbell's root
 * folder, so that a caller gets both or the error of the first step that failed.
 */
#include "WidgetFeature/WidgetPlaces.h"

#include "MirelundCore/Identities.h"

namespace mirelund::widget {

std::expected<WidgetPlaces, platform::PathError> WidgetPlaces::fromEnvironmentValues(const platform::SystemRoot& root,
                                                                                     const char* xdgDataHome,
                                                                                     const char* home,
                                                                                     const char* xdgRuntimeDir) {
    auto support = platform::userApplicationSupport(root, xdgDataHome, home);
    if (!support) return std::unexpected(support.error());
    // An empty value is refused along with null and relative ones: its first byte is the
    // terminator, not '/'. The null check has to come before that byte is read.
    if (xdgRuntimeDir == nullptr || *xdgRuntimeDir != '/') {
        return std::unexpected(platform::PathError{platform::PathProblem::unknownPath, "XDG_RUNTIME_DIR"});
    }
    auto doorbellRoot = platform::SystemRoot::at(std::filesystem::path(xdgRuntimeDir) / WidgetIdentity::bundleID);
    if (!doorbellRoot) return std::unexpected(doorbellRoot.error());
    return WidgetPlaces{*support / WidgetIdentity::appGroup, std::move(*doorbellRoot)};
}

} // namespace mirelund::widget
