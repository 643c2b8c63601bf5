#pragma once

// Putting a downloaded update in place of the installed bundle. The application hands the package to the
// services tool, which runs as root, on its standard input, so nothing the caller passes names a path; the tool
// trusts nothing in it: the archive is installed only when its signature matches the key built into the tool.

#include "Platform/Updates/UpdateError.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirelund::platform {

// The largest archive any update may be, and the feed's largest size.
inline constexpr std::uint64_t kMaxUpdateArchiveBytes = 512ULL << 20;
inline constexpr std::uint64_t kMaxUpdateFeedBytes = 4ULL << 20;

struct UpdatePackage {
    // The build the feed offered, which the unpacked bundle must carry.
    std::string version;
    // Base64 of the archive's Ed25519 signature.
    std::string signature;
    std::string archive;

    bool operator==(const UpdatePackage&) const = default;
};

// A package whose archive is the rest of an open file, from `archiveOffset` to its end, so that no package is
// ever held in memory. The archive is read twice, to verify it and to unpack it, so the file must be one no one
// else can write (the services tool's nameless spool).
struct UpdatePackageFile {
    std::string version;
    std::string signature;
    // Borrowed; its offset is moved while the package is installed.
    int descriptor = -1;
    std::uint64_t archiveOffset = 0;

    bool operator==(const UpdatePackageFile&) const = default;
};

// The largest package any update may be: its header and its largest archive.
inline constexpr std::uint64_t kMaxUpdatePackageBytes = kMaxUpdateArchiveBytes + 4096;

// The package as one stream of bytes: a header of three lines, then the archive.
[[nodiscard]] std::string encodeUpdatePackage(const UpdatePackage& package);
// Strict: a malformed header, a version or signature that is not short printable text, or an archive past
// `kMaxUpdateArchiveBytes` is `installRefused`.
[[nodiscard]] std::expected<UpdatePackage, UpdateError> decodeUpdatePackage(std::string_view bytes);
// The same for the package that fills the open file `descriptor`, whose archive is left where it is; a file
// that cannot be read is `installFailed`.
[[nodiscard]] std::expected<UpdatePackageFile, UpdateError> readUpdatePackageFile(int descriptor);

// Where an update went: the new bundle, and the one it replaced, kept beside it until the next update.
struct InstalledUpdate {
    std::filesystem::path bundle;
    std::filesystem::path previous;

    bool operator==(const InstalledUpdate&) const = default;
};

struct UpdateTarget {
    // The folder that holds the bundle (the Applications folder).
    std::filesystem::path applicationsFolder;
    std::string bundleName = "Mirelund.app";
    std::string bundleIdentifier = "com.example.mirelund.app";
    std::string program = "Mirelund";
};

// Verifies the signature first, then unpacks the archive beside the bundle in a private folder, checks that it
// holds the application at the offered build, and swaps it with the installed bundle in one step (the old one
// stays as ".<bundle>.previous"; an older one left there by an earlier update goes). On any failure the
// installed bundle is untouched and nothing of the attempt is left. The archive is read from its file a block at
// a time, so an update of any size is installed in bounded memory; a package in memory is first copied into a
// file of its own.
[[nodiscard]] std::expected<InstalledUpdate, UpdateError>
installUpdate(const UpdatePackageFile& package, const UpdateTarget& target, std::string_view publicKeyBase64);
[[nodiscard]] std::expected<InstalledUpdate, UpdateError>
installUpdate(const UpdatePackage& package, const UpdateTarget& target, std::string_view publicKeyBase64);

} // namespace mirelund::platform
