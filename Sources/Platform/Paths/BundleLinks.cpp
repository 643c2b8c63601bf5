/*
 * Joins a link's target to the folder of its entry, folds the dots, and compares the first step
 * left with the bundle's name.
 */
#include "Platform/Paths/BundleLinks.h"

namespace mirelund::platform {

namespace fs = std::filesystem;

bool insideBundle(const fs::path& path, std::string_view bundleName) {
    const auto first = path.begin();
    return first != path.end() && *first == bundleName;
}

bool linkStaysInside(const fs::path& entry, std::string_view target, std::string_view bundleName) {
    if (target.empty() || target.starts_with('/')) return false;
    const auto resolved = (entry.parent_path() / fs::path(target)).lexically_normal();
    // After normalising, ".." is left only where a relative path climbed above its start.
    for (const auto& step : resolved) {
        if (step == "..") return false;
    }
    return insideBundle(resolved, bundleName);
}

} // namespace mirelund::platform
