#include "DaemonClient/BundleInstall.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace mirelund::app {

namespace fs = std::filesystem;

namespace {

[[nodiscard]] RelocationFailure copyFailure(const std::error_code& error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system) {
        return RelocationFailure::notPermitted(error.message());
    }
    return RelocationFailure::failed(error.message());
}

} // namespace

std::expected<fs::path, RelocationFailure> BundleInstall::install(const fs::path& bundle, const fs::path& folder) {
    const auto name = bundle.lexically_normal().has_filename() ? bundle.lexically_normal().filename()
                                                               : bundle.lexically_normal().parent_path().filename();
    const auto destination = folder / name;
    std::error_code error;
    if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) {
        return std::unexpected(RelocationFailure::alreadyInstalled(destination));
    }
    // Hidden, and in the same folder so that the rename is one step of the same file system.
    auto sibling = (folder / fmt::format(".{}.partial-XXXXXX", name.string())).string();
    if (::mkdtemp(sibling.data()) == nullptr) {
        return std::unexpected(copyFailure(std::error_code(errno, std::generic_category())));
    }
    const auto discard = [&sibling] {
        std::error_code ignored;
        fs::remove_all(sibling, ignored);
    };
    fs::copy(bundle, sibling, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) fs::permissions(sibling, fs::status(bundle, error).permissions(), error);
    if (error) {
        discard();
        return std::unexpected(copyFailure(error));
    }
    // Never over what is there, even something that appeared while copying.
    if (::renameat2(AT_FDCWD, sibling.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        const int renameError = errno;
        discard();
        if (renameError == EEXIST) return std::unexpected(RelocationFailure::alreadyInstalled(destination));
        return std::unexpected(copyFailure(std::error_code(renameError, std::generic_category())));
    }
    return destination;
}

} // namespace mirelund::app
