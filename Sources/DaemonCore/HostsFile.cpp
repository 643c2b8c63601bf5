#include "DaemonCore/HostsFile.h"

#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Uuid.h"

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mirelund::daemon {
namespace {

struct Attributes {
    mode_t mode = 0644;
    uid_t owner = 0;
    gid_t group = 0;
};

// What the replacement inherits from the current file; what cannot be read falls back to the defaults.
[[nodiscard]] Attributes attributesOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

// Owner before mode: changing the owner may clear set-id bits that the mode must keep.
[[nodiscard]] std::expected<void, FileError> giveAttributes(const std::filesystem::path& path,
                                                               const Attributes& attributes) {
    if (::geteuid() == 0 && ::lchown(path.c_str(), attributes.owner, attributes.group) != 0) {
        return std::unexpected(lastFileError("lchown", path));
    }
    if (::chmod(path.c_str(), attributes.mode) != 0) {
        return std::unexpected(lastFileError("chmod", path));
    }
    return {};
}

[[nodiscard]] std::filesystem::path resolvingSymlinks(const std::filesystem::path& location) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(location, error);
    return error ? location : resolved;
}

} // namespace

HostsFileError HostsFileError::cannotOpenTemporaryFile(std::string temporaryPath) {
    return {Case::cannotOpenTemporaryFile, std::move(temporaryPath), 0};
}

HostsFileError HostsFileError::renameFailed(std::int32_t errnoValue) {
    return {Case::renameFailed, {}, errnoValue};
}

std::string HostsFileError::describe() const {
    switch (kind) {
    case Case::cannotOpenTemporaryFile: return "cannot open temporary file " + temporaryPath;
    case Case::renameFailed: break;
    }
    return "rename failed: " + std::generic_category().message(errnoValue);
}

HostsFile::HostsFile(const std::filesystem::path& location) : path(resolvingSymlinks(location)) {}

std::expected<std::string, FileError> HostsFile::readData() const { return readWholeFile(path); }

std::expected<void, HostsWriteError> HostsFile::writeData(std::string_view bytes) const {
    const auto temporary = path.parent_path() / (".mirelund-" + Uuid::random().text() + ".tmp");
    const auto attributes = attributesOf(path);
    if (!createExclusive(temporary, 0600, Umask::ignored)) {
        return std::unexpected(HostsFileError::cannotOpenTemporaryFile(temporary.string()));
    }
    const auto fail = [&](HostsWriteError error) {
        (void)::unlink(temporary.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = writeAndSync(temporary, bytes); !written) return fail(std::move(written.error()));
    if (auto given = giveAttributes(temporary, attributes); !given) return fail(std::move(given.error()));
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(HostsFileError::renameFailed(errno));
    return {};
}

} // namespace mirelund::daemon
