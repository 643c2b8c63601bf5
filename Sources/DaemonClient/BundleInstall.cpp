#include "DaemonClient/BundleInstall.h"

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
    fs::copy(bundle, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) return std::unexpected(copyFailure(error));
    return destination;
}

} // namespace mirelund::app
