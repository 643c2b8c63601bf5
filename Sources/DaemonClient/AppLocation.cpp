/*
 * Classifies a bundle by comparing path text alone, so both paths must be written in the same
 * form.
 */
#include "DaemonClient/AppLocation.h"

namespace mirelund::app {

AppLocation AppLocation::of(const std::filesystem::path& bundle, const std::filesystem::path& applicationsFolder) {
    const auto& path = bundle.native();
    // The added slash keeps a sibling such as "/Applications2/A.app" from matching
    // "/Applications". The folder must therefore come without a trailing slash of its own.
    if (path.starts_with(applicationsFolder.native() + "/")) return {Kind::inApplications, bundle};
    if (path.find("/AppTranslocation/") != std::string::npos || path.starts_with("/tmp/.mount_")) {
        return {Kind::translocated, bundle};
    }
    return {Kind::elsewhere, bundle};
}

} // namespace mirelund::app
