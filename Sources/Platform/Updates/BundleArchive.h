#pragma once

#include "Platform/Updates/UpdateError.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

namespace mirelund::platform {

struct BundleArchiveLimits {
    std::uint64_t maxUnpackedBytes = 2ULL << 30;
    std::uint64_t maxEntries = 100'000;
};

// Unpacks a (compressed) tar archive that holds one bundle folder, `bundleName`, into `destination`, which
// must exist and be empty; answers the unpacked bundle. The archive is read from `descriptor`, from its offset
// on, a block at a time, so an archive of any size is unpacked in bounded memory. Every entry must lie inside that folder: an absolute
// path, a ".." step, a link whose target leaves the bundle, a device, pipe or socket, or an archive past its
// limits is `unsafeArchive`, and so is a malformed one. Files get no set-id bits and belong to the caller. On
// failure whatever was written stays in `destination` for the caller to remove.
[[nodiscard]] std::expected<std::filesystem::path, UpdateError>
unpackBundleArchive(int descriptor, const std::filesystem::path& destination, std::string_view bundleName,
                    const BundleArchiveLimits& limits = {});

// Whether `bundle` is the application's, at `version`: its "Contents/Info.json" names `bundleIdentifier` and
// the build `version`, and it holds its program "Contents/MacOS/<program>". Otherwise `wrongBundle`.
[[nodiscard]] std::expected<void, UpdateError> checkBundleIdentity(const std::filesystem::path& bundle,
                                                                   std::string_view bundleIdentifier,
                                                                   std::string_view version, std::string_view program);

} // namespace mirelund::platform
