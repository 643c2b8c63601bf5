/*
 * Packs, unpacks and installs update packages. A package is three text lines followed by the raw
 * archive, and both readers share the same header parser and size check. Installing verifies the
 * signature, unpacks into a staging folder, checks the bundle's identity and only then touches the
 * installed bundle; the in-memory form copies its archive to an anonymous file and joins the same
 * path. Content that breaks the package format ends as `installRefused`, a system call that fails
 * as `installFailed`.
 */
#include "Platform/Updates/UpdateInstall.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Updates/BundleArchive.h"
#include "Platform/Updates/UpdateSignature.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace mirelund::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "mirelund-update 1";
constexpr std::size_t kMaxFieldBytes = 128;
// The 16 extra bytes hold a field's name and its space: "signature " takes 10, so a line with a
// full 128-byte value is 138 bytes, within the 144 allowed.
constexpr std::size_t kMaxLineBytes = kMaxFieldBytes + 16;
// Three lines at their longest, each with its newline.
constexpr std::size_t kMaxHeaderBytes = 3 * (kMaxLineBytes + 1);

[[nodiscard]] UpdateError refused(std::string_view why) {
    return {UpdateError::Code::installRefused, fmt::format("The update was refused: {}.", why)};
}

[[nodiscard]] UpdateError failedStep(std::string_view step, const std::error_code& error) {
    return {UpdateError::Code::installFailed,
            fmt::format("The update could not be installed: {} ({}).", step, error.message())};
}

// Spaces, control characters and bytes from 0x7f up all fail, whether char is signed or unsigned,
// so an accepted value can neither split a line nor hold a second word.
[[nodiscard]] bool isPrintableField(std::string_view text) {
    return !text.empty() && text.size() <= kMaxFieldBytes &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The line up to the next newline, taken off `bytes`; nothing when there is no newline.
[[nodiscard]] std::optional<std::string_view> takeLine(std::string_view& bytes) {
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos || end > kMaxLineBytes) return std::nullopt;
    const auto line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    return line;
}

// Names and their order are fixed: a line must be exactly the name, one space and the value. A
// second space would become part of the value and be refused as unprintable.
[[nodiscard]] std::optional<std::string> field(std::string_view& bytes, std::string_view name) {
    const auto line = takeLine(bytes);
    if (!line || !line->starts_with(name) || line->size() <= name.size() || (*line)[name.size()] != ' ')
        return std::nullopt;
    const auto value = line->substr(name.size() + 1);
    if (!isPrintableField(value)) return std::nullopt;
    return std::string(value);
}

struct PackageHeader {
    std::string version;
    std::string signature;
};

// The header of three lines, taken off the front of `bytes`.
[[nodiscard]] std::expected<PackageHeader, UpdateError> takeHeader(std::string_view& bytes) {
    const auto magic = takeLine(bytes);
    if (!magic || *magic != kMagic) return std::unexpected(refused("it is not an update package"));
    auto version = field(bytes, "version");
    auto signature = field(bytes, "signature");
    if (!version || !signature) return std::unexpected(refused("its header is malformed"));
    return PackageHeader{std::move(*version), std::move(*signature)};
}

// The limit itself is allowed: 536870912 bytes pass and one more is refused.
[[nodiscard]] std::expected<void, UpdateError> checkArchiveSize(std::uint64_t size) {
    if (size == 0 || size > kMaxUpdateArchiveBytes)
        return std::unexpected(refused("its archive is empty or too large"));
    return {};
}

// Removes `path` and everything under it, ignoring what is already gone.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

// The archive may hold any bytes, newlines included, because only the first three lines are read
// as text.
std::string encodeUpdatePackage(const UpdatePackage& package) {
    return fmt::format("{}\nversion {}\nsignature {}\n", kMagic, package.version, package.signature) + package.archive;
}

std::expected<UpdatePackage, UpdateError> decodeUpdatePackage(std::string_view bytes) {
    auto header = takeHeader(bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    // The header has been taken off `bytes` by now, so its size is that of the archive alone.
    if (auto sized = checkArchiveSize(bytes.size()); !sized) return std::unexpected(sized.error());
    return UpdatePackage{std::move(header->version), std::move(header->signature), std::string(bytes)};
}

std::expected<UpdatePackageFile, UpdateError> readUpdatePackageFile(int descriptor) {
    std::string start(kMaxHeaderBytes, '\0');
    ssize_t read = 0;
    do read = ::pread(descriptor, start.data(), start.size(), 0);
    while (read < 0 && errno == EINTR);
    struct stat status {};
    // When pread failed, fstat is not called, so errno still tells why the read failed.
    if (read < 0 || ::fstat(descriptor, &status) != 0)
        return std::unexpected(failedStep("reading it", {errno, std::generic_category()}));
    std::string_view rest(start.data(), static_cast<std::size_t>(read));
    auto header = takeHeader(rest);
    if (!header) return std::unexpected(std::move(header.error()));
    // What is left after the header shows where the archive starts: with 435 bytes read and a
    // header of 128, 307 remain and the offset is 128. In a file of 1000 bytes the archive is then
    // 872 bytes long.
    const auto archiveOffset = static_cast<std::uint64_t>(read) - rest.size();
    if (auto sized = checkArchiveSize(static_cast<std::uint64_t>(status.st_size) - archiveOffset); !sized)
        return std::unexpected(sized.error());
    return UpdatePackageFile{std::move(header->version), std::move(header->signature), descriptor, archiveOffset};
}

std::expected<InstalledUpdate, UpdateError> installUpdate(const UpdatePackage& package, const UpdateTarget& target,
                                                          std::string_view publicKeyBase64) {
    UniqueFd file(::memfd_create("mirelund-update", MFD_CLOEXEC));
    if (!file) return std::unexpected(failedStep("keeping it", {errno, std::generic_category()}));
    // write may take fewer bytes than it was given, so the loop carries on with the rest; an
    // interrupted call is repeated with nothing removed.
    for (std::string_view rest = package.archive; !rest.empty();) {
        const auto wrote = ::write(file.get(), rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return std::unexpected(failedStep("keeping it", {errno, std::generic_category()}));
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    // The descriptor is only lent: `file` closes it after the inner call has returned.
    return installUpdate(UpdatePackageFile{package.version, package.signature, file.get(), 0}, target, publicKeyBase64);
}

std::expected<InstalledUpdate, UpdateError> installUpdate(const UpdatePackageFile& package, const UpdateTarget& target,
                                                          std::string_view publicKeyBase64) {
    // Comes before any folder is made, so an archive that does not verify is never unpacked.
    if (auto verified =
            verifyUpdateSignature(package.descriptor, package.archiveOffset, package.signature, publicKeyBase64);
        !verified)
        return std::unexpected(verified.error());
    const auto bundle = target.applicationsFolder / target.bundleName;
    const auto previous = target.applicationsFolder / ("." + target.bundleName + ".previous");
    // Staging lies beside the bundle because a rename or an exchange works only within one file
    // system. mkdtemp writes the name it chose into `pattern`.
    auto pattern = (target.applicationsFolder / ("." + target.bundleName + ".update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(failedStep("making its folder", {errno, std::generic_category()}));
    const fs::path staging(pattern);
    // The error is built before this runs, so errno is already saved when deleting the staging
    // folder might change it.
    const auto fail = [&](UpdateError error) {
        removeQuietly(staging);
        return std::unexpected(std::move(error));
    };
    // Verification reads with pread and leaves the offset alone, and the in-memory form leaves it
    // at the end after writing, so it has to be set to the archive's start before unpacking.
    if (::lseek(package.descriptor, static_cast<off_t>(package.archiveOffset), SEEK_SET) < 0)
        return fail(failedStep("reading it", {errno, std::generic_category()}));
    auto unpacked = unpackBundleArchive(package.descriptor, staging, target.bundleName);
    if (!unpacked) return fail(unpacked.error());
    // The signature covers the archive but not the version in the header, so the unpacked bundle
    // itself has to show that version.
    if (auto identity = checkBundleIdentity(*unpacked, target.bundleIdentifier, package.version, target.program);
        !identity)
        return fail(identity.error());
    // mkdtemp makes staging private to its owner; the bundle's own folder must be open to other
    // users once it moves out.
    if (::chmod(unpacked->c_str(), 0755) != 0)
        return fail(failedStep("opening it to users", {errno, std::generic_category()}));
    // A rename cannot replace a folder that has content, so the older copy has to go before the
    // current bundle can move there.
    removeQuietly(previous);
    std::error_code failure;
    // Looks at a link itself and not its target, so even a dangling link at the bundle's path
    // counts as present and is exchanged.
    if (fs::exists(fs::symlink_status(bundle, failure))) {
        // One step, so that the bundle's path never stands empty: the new bundle takes its place and the old
        // one takes the new one's, from where it moves aside.
        if (::renameat2(AT_FDCWD, unpacked->c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0)
            return fail(failedStep("putting it in place", {errno, std::generic_category()}));
        fs::rename(*unpacked, previous, failure);
        // The old bundle now sits inside staging, which `fail` deletes, so the exchange is
        // reversed before `fail` runs.
        if (failure) {
            (void)::renameat2(AT_FDCWD, unpacked->c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE);
            return fail(failedStep("keeping the old version aside", failure));
        }
    } else {
        fs::rename(*unpacked, bundle, failure);
        if (failure) return fail(failedStep("putting it in place", failure));
    }
    removeQuietly(staging);
    // After a first install no old bundle was moved aside, yet the path of `previous` is returned
    // all the same.
    return InstalledUpdate{bundle, previous};
}

} // namespace mirelund::platform
