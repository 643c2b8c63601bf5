#include "Platform/Updates/UpdateInstall.h"

#include "Platform/Updates/BundleArchive.h"
#include "Platform/Updates/UpdateSignature.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

namespace mirelund::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "mirelund-update 1";
constexpr std::size_t kMaxFieldBytes = 128;

[[nodiscard]] UpdateError refused(std::string_view why) {
    return {UpdateError::Code::installRefused, fmt::format("The update was refused: {}.", why)};
}

[[nodiscard]] UpdateError failedStep(std::string_view step, const std::error_code& error) {
    return {UpdateError::Code::installFailed, fmt::format("The update could not be installed: {} ({}).", step, error.message())};
}

[[nodiscard]] bool isPrintableField(std::string_view text) {
    return !text.empty() && text.size() <= kMaxFieldBytes &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The line up to the next newline, taken off `bytes`; nothing when there is no newline.
[[nodiscard]] std::optional<std::string_view> takeLine(std::string_view& bytes) {
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos || end > kMaxFieldBytes + 16) return std::nullopt;
    const auto line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    return line;
}

[[nodiscard]] std::optional<std::string> field(std::string_view& bytes, std::string_view name) {
    const auto line = takeLine(bytes);
    if (!line || !line->starts_with(name) || line->size() <= name.size() || (*line)[name.size()] != ' ') return std::nullopt;
    const auto value = line->substr(name.size() + 1);
    if (!isPrintableField(value)) return std::nullopt;
    return std::string(value);
}

// Removes `path` and everything under it, ignoring what is already gone.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

std::string encodeUpdatePackage(const UpdatePackage& package) {
    return fmt::format("{}\nversion {}\nsignature {}\n", kMagic, package.version, package.signature) + package.archive;
}

std::expected<UpdatePackageView, UpdateError> decodeUpdatePackageView(std::string_view bytes) {
    const auto magic = takeLine(bytes);
    if (!magic || *magic != kMagic) return std::unexpected(refused("it is not an update package"));
    auto version = field(bytes, "version");
    auto signature = field(bytes, "signature");
    if (!version || !signature) return std::unexpected(refused("its header is malformed"));
    if (bytes.empty() || bytes.size() > kMaxUpdateArchiveBytes) return std::unexpected(refused("its archive is empty or too large"));
    return UpdatePackageView{std::move(*version), std::move(*signature), bytes};
}

std::expected<UpdatePackage, UpdateError> decodeUpdatePackage(std::string_view bytes) {
    auto view = decodeUpdatePackageView(bytes);
    if (!view) return std::unexpected(std::move(view.error()));
    return UpdatePackage{std::move(view->version), std::move(view->signature), std::string(view->archive)};
}

std::expected<InstalledUpdate, UpdateError> installUpdate(const UpdatePackage& package, const UpdateTarget& target,
                                                          std::string_view publicKeyBase64) {
    return installUpdate(UpdatePackageView{package.version, package.signature, package.archive}, target, publicKeyBase64);
}

std::expected<InstalledUpdate, UpdateError> installUpdate(const UpdatePackageView& package, const UpdateTarget& target,
                                                          std::string_view publicKeyBase64) {
    if (auto verified = verifyUpdateSignature(package.archive, package.signature, publicKeyBase64); !verified)
        return std::unexpected(verified.error());
    const auto bundle = target.applicationsFolder / target.bundleName;
    const auto previous = target.applicationsFolder / ("." + target.bundleName + ".previous");
    auto pattern = (target.applicationsFolder / ("." + target.bundleName + ".update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(failedStep("making its folder", {errno, std::generic_category()}));
    const fs::path staging(pattern);
    const auto fail = [&](UpdateError error) {
        removeQuietly(staging);
        return std::unexpected(std::move(error));
    };
    auto unpacked = unpackBundleArchive(package.archive, staging, target.bundleName);
    if (!unpacked) return fail(unpacked.error());
    if (auto identity = checkBundleIdentity(*unpacked, target.bundleIdentifier, package.version, target.program); !identity)
        return fail(identity.error());
    if (::chmod(unpacked->c_str(), 0755) != 0) return fail(failedStep("opening it to users", {errno, std::generic_category()}));
    removeQuietly(previous);
    std::error_code failure;
    if (fs::exists(fs::symlink_status(bundle, failure))) {
        // One step, so that the bundle's path never stands empty: the new bundle takes its place and the old
        // one takes the new one's, from where it moves aside.
        if (::renameat2(AT_FDCWD, unpacked->c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0)
            return fail(failedStep("putting it in place", {errno, std::generic_category()}));
        fs::rename(*unpacked, previous, failure);
        if (failure) {
            (void)::renameat2(AT_FDCWD, unpacked->c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE);
            return fail(failedStep("keeping the old version aside", failure));
        }
    } else {
        fs::rename(*unpacked, bundle, failure);
        if (failure) return fail(failedStep("putting it in place", failure));
    }
    removeQuietly(staging);
    return InstalledUpdate{bundle, previous};
}

} // namespace mirelund::platform
