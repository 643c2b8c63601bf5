#pragma once

// What a symbolic link inside an application bundle may point at, judged by its text alone, so that a link
// that is copied or unpacked as a link can never lead out of the bundle once it is somewhere else.

#include <filesystem>
#include <string_view>

namespace mirelund::platform {

// Whether `path`, relative to the folder that holds the bundle, lies in the bundle's folder `bundleName`.
[[nodiscard]] bool insideBundle(const std::filesystem::path& path, std::string_view bundleName);

// Whether a link at `entry` (relative to the folder that holds the bundle) reading `target` stays inside the
// bundle: an absolute target, an empty one or one whose ".." steps climb out of it does not.
[[nodiscard]] bool linkStaysInside(const std::filesystem::path& entry, std::string_view target,
                                   std::string_view bundleName);

} // namespace mirelund::platform
