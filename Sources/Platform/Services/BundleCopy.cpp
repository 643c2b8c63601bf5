#include "Platform/Services/BundleCopy.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace mirelund::platform {

namespace fs = std::filesystem;

namespace {

[[nodiscard]] BundleCopyError copyFailure(const std::error_code& error, const std::string& what) {
    const auto description = what.empty() ? error.message() : fmt::format("{}: {}", what, error.message());
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system) {
        return {BundleCopyError::Kind::notPermitted, description};
    }
    return {BundleCopyError::Kind::failed, description};
}

[[nodiscard]] fs::perms safe(fs::perms mode) {
    return mode & (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                   fs::perms::others_exec);
}

// Copies the folder's entries, one by one, counting what it has taken against the bounds.
class BoundedCopy {
public:
    [[nodiscard]] std::expected<void, BundleCopyError> folder(const fs::path& from, const fs::path& to, int depth) {
        if (depth > kMaxDepth) return failed(from, "folders nested too deep");
        std::error_code error;
        for (fs::directory_iterator entries(from, error), end; !error && entries != end; entries.increment(error)) {
            if (++entries_ > kMaxEntries) return failed(from, "too many files");
            const auto& source = entries->path();
            const auto target = to / source.filename();
            const auto status = fs::symlink_status(source, error);
            if (error) break;
            switch (status.type()) {
            case fs::file_type::symlink: fs::copy_symlink(source, target, error); break;
            case fs::file_type::directory:
                if (fs::create_directory(target, error); !error) {
                    if (auto inner = folder(source, target, depth + 1); !inner) return inner;
                    fs::permissions(target, safe(status.permissions()), error);
                }
                break;
            case fs::file_type::regular:
                bytes_ += fs::file_size(source, error);
                if (bytes_ > kMaxBytes) return failed(source, "the bundle is too large");
                if (!error) fs::copy_file(source, target, error);
                if (!error) fs::permissions(target, safe(status.permissions()), error);
                break;
            default: return failed(source, "not a file, folder or link");
            }
            if (error) return std::unexpected(copyFailure(error, source.string()));
        }
        if (error) return std::unexpected(copyFailure(error, from.string()));
        return {};
    }

private:
    [[nodiscard]] static std::unexpected<BundleCopyError> failed(const fs::path& where, std::string_view why) {
        return std::unexpected(BundleCopyError{BundleCopyError::Kind::failed, fmt::format("{}: {}", where.string(), why)});
    }

    std::size_t entries_ = 0;
    std::uintmax_t bytes_ = 0;
};

} // namespace

std::expected<fs::path, BundleCopyError> copyBundle(const fs::path& bundle, const fs::path& folder, const fs::path& name) {
    const auto destination = folder / name;
    std::error_code error;
    if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) {
        return std::unexpected(BundleCopyError{BundleCopyError::Kind::exists, destination.string()});
    }
    const auto status = fs::symlink_status(bundle, error);
    if (error || status.type() != fs::file_type::directory) {
        return std::unexpected(BundleCopyError{BundleCopyError::Kind::failed, fmt::format("{}: not a bundle", bundle.string())});
    }
    // Hidden, and in the same folder so that the rename is one step of the same file system.
    auto sibling = (folder / fmt::format(".{}.partial-XXXXXX", name.string())).string();
    if (::mkdtemp(sibling.data()) == nullptr) {
        return std::unexpected(copyFailure(std::error_code(errno, std::generic_category()), folder.string()));
    }
    const auto discard = [&sibling] {
        std::error_code ignored;
        fs::remove_all(sibling, ignored);
    };
    auto copied = BoundedCopy().folder(bundle, sibling, 0);
    if (copied) fs::permissions(sibling, safe(status.permissions()), error);
    if (copied && error) copied = std::unexpected(copyFailure(error, sibling));
    if (!copied) {
        discard();
        return std::unexpected(copied.error());
    }
    // Never over what is there, even something that appeared while copying.
    if (::renameat2(AT_FDCWD, sibling.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        const int renameError = errno;
        discard();
        if (renameError == EEXIST) return std::unexpected(BundleCopyError{BundleCopyError::Kind::exists, destination.string()});
        return std::unexpected(copyFailure(std::error_code(renameError, std::generic_category()), destination.string()));
    }
    return destination;
}

} // namespace mirelund::platform
