/*
 * Names the copy after the bundle, lets the platform make it, and translates the platform's error
 * kinds into relocation failures.
 */
#include "DaemonClient/BundleInstall.h"

#include "Platform/Services/BundleCopy.h"

namespace mirelund::app {

namespace fs = std::filesystem;

std::expected<fs::path, RelocationFailure> BundleInstall::install(const fs::path& bundle, const fs::path& folder) {
    const auto normal = bundle.lexically_normal();
    // A trailing slash survives normalization and leaves the filename empty: for "/a/M.app/" the
    // name "M.app" comes from the parent path instead.
    const auto name = normal.has_filename() ? normal.filename() : normal.parent_path().filename();
    auto copied = platform::copyBundle(bundle, folder, name);
    if (copied) return *copied;
    switch (copied.error().kind) {
    case platform::BundleCopyError::Kind::exists:
        return std::unexpected(RelocationFailure::alreadyInstalled(folder / name));
    case platform::BundleCopyError::Kind::notPermitted:
        return std::unexpected(RelocationFailure::notPermitted(copied.error().description));
    // Leaves the switch for the general failure below, which keeps the platform's description.
    case platform::BundleCopyError::Kind::failed: break;
    }
    return std::unexpected(RelocationFailure::failed(copied.error().description));
}

} // namespace mirelund::app
