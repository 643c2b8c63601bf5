/*
 * Copies a folder tree by walking open descriptors instead of paths. `copyBundle` opens the
 * bundle, makes a private temporary sibling and hands both descriptors to one `BoundedCopy`, which
 * recurses folder by folder and adds entries and bytes to totals shared by the whole walk. Each
 * folder or file is opened first, then checked by `fstat` on that descriptor, then copied, and
 * gets its final mode last. Errors travel back as `BundleCopyError` values to `copyBundle`, which
 * removes the sibling; on success a rename publishes it.
 */
#include "Platform/Services/BundleCopy.h"

#include "Platform/Paths/BundleLinks.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

namespace mirelund::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Never follows a link, nor waits on a pipe swapped in for a file.
constexpr int kOpenFile = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Opened for its first write, so no one else can have it open.
constexpr int kMakeFile = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Permission denied, operation not permitted and a read-only file system all become
// `notPermitted`, whether reading the source or writing the copy met them. An empty `what` leaves
// the system's message without a prefix.
[[nodiscard]] BundleCopyError copyFailure(const std::error_code& error, const std::string& what) {
    const auto description = what.empty() ? error.message() : fmt::format("{}: {}", what, error.message());
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system) {
        return {BundleCopyError::Kind::notPermitted, description};
    }
    return {BundleCopyError::Kind::failed, description};
}

// Reads `errno`, so call it directly after the call that failed, before anything else can
// overwrite it.
[[nodiscard]] std::unexpected<BundleCopyError> callFailed(const fs::path& where) {
    return std::unexpected(copyFailure(std::error_code(errno, std::generic_category()), where.string()));
}

[[nodiscard]] std::unexpected<BundleCopyError> failed(const fs::path& where, std::string_view why) {
    return std::unexpected(BundleCopyError{BundleCopyError::Kind::failed, fmt::format("{}: {}", where.string(), why)});
}

// Keeps only permission bits that are also in 0755: 04775 becomes 0755 and 0666 becomes 0644. The
// file type bits in `st_mode` drop out too.
[[nodiscard]] mode_t safe(mode_t mode) { return mode & 0755; }

// The names in the folder, read through a descriptor of its own so that `folder` keeps its position.
[[nodiscard]] std::expected<std::vector<std::string>, BundleCopyError> namesIn(int folder, const fs::path& where) {
    // `fdopendir` takes over the descriptor it is given and `closedir` closes it; the duplicate
    // leaves `folder` open for the `openat` calls that follow.
    const int listing = ::dup(folder);
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!entries) {
        if (listing >= 0) ::close(listing);
        return callFailed(where);
    }
    std::vector<std::string> names;
    // `readdir` returns null both at the end and on an error; only an `errno` cleared beforehand
    // tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // Saved before `closedir`, which may change `errno`.
    const int error = errno;
    ::closedir(entries);
    if (error != 0)
        return std::unexpected(copyFailure(std::error_code(error, std::generic_category()), where.string()));
    return names;
}

// Copies a folder's entries, one by one, counting what it has taken against the bounds. Paths are relative to
// the folder that holds the bundle, which is what a link is judged against and what a failure names.
class BoundedCopy {
public:
    BoundedCopy(uid_t owner, std::string bundleName) : owner_(owner), bundleName_(std::move(bundleName)) {}

    // The bundle itself is depth 0, so folders down to depth 32 are copied and one at depth 33
    // fails. `from` and `to` stay open, and owned by the caller, for the whole call.
    [[nodiscard]] std::expected<void, BundleCopyError> folder(int from, int to, const fs::path& at, int depth) {
        if (depth > kMaxDepth) return failed(at, "folders nested too deep");
        // The whole listing is read and closed before the first entry is copied, so a level of
        // recursion keeps just its source and target folders open.
        const auto names = namesIn(from, at);
        if (!names) return std::unexpected(names.error());
        for (const auto& name : *names) {
            // Folders and links count as well as files, over the whole tree: entry 20,000 passes
            // and the next one fails.
            if (++entries_ > kMaxEntries) return failed(at, "too many files");
            if (auto copied = entry(from, to, at / name, name.c_str(), depth); !copied) return copied;
        }
        return {};
    }

private:
    [[nodiscard]] std::expected<void, BundleCopyError> entry(int from, int to, const fs::path& at, const char* name,
                                                             int depth) {
        // This look only picks the branch. The entry can be replaced before it is opened, so
        // `subfolder` and `file` check the type again on the open descriptor.
        struct stat listed {};
        if (::fstatat(from, name, &listed, AT_SYMLINK_NOFOLLOW) != 0) return callFailed(at);
        if (S_ISLNK(listed.st_mode)) return link(from, to, at, name);
        if (S_ISDIR(listed.st_mode)) return subfolder(from, to, at, name, depth);
        if (S_ISREG(listed.st_mode)) return file(from, to, at, name);
        return failed(at, "not a file, folder or link");
    }

    [[nodiscard]] std::expected<void, BundleCopyError> link(int from, int to, const fs::path& at, const char* name) {
        std::array<char, PATH_MAX> target{};
        const auto length = ::readlinkat(from, name, target.data(), target.size());
        if (length < 0) return callFailed(at);
        // `readlinkat` cuts a long target short without an error and adds no terminator, so a
        // result that fills the buffer may be incomplete and is refused.
        if (static_cast<std::size_t>(length) >= target.size()) return failed(at, "a link too long to be ours");
        const std::string_view text(target.data(), static_cast<std::size_t>(length));
        // The text judged here is the very text written below; the link is not read a second time,
        // so changing it in between has no effect.
        if (!linkStaysInside(at, text, bundleName_)) return failed(at, "links outside the application");
        if (::symlinkat(std::string(text).c_str(), to, name) != 0) return callFailed(at);
        return {};
    }

    [[nodiscard]] std::expected<void, BundleCopyError> subfolder(int from, int to, const fs::path& at, const char* name,
                                                                 int depth) {
        const UniqueFd source(::openat(from, name, kOpenFolder));
        if (!source) return callFailed(at);
        const auto status = ownersOwn(source.get(), at, S_IFDIR);
        if (!status) return std::unexpected(status.error());
        // Starts as 0700 so that no other user can enter while it fills, and so that a folder
        // whose final mode lacks owner write can still be filled.
        if (::mkdirat(to, name, 0700) != 0) return callFailed(at);
        const UniqueFd target(::openat(to, name, kOpenFolder));
        if (!target) return callFailed(at);
        if (auto inner = folder(source.get(), target.get(), at, depth + 1); !inner) return inner;
        // Comes after the contents, since the final mode may forbid adding entries. `fchmod` also
        // ignores the umask, which `mkdirat` does not.
        if (::fchmod(target.get(), safe(status->st_mode)) != 0) return callFailed(at);
        return {};
    }

    [[nodiscard]] std::expected<void, BundleCopyError> file(int from, int to, const fs::path& at, const char* name) {
        const UniqueFd source(::openat(from, name, kOpenFile));
        if (!source) return callFailed(at);
        // Checked before the first read and before the target is created, so a file that fails
        // leaves nothing behind.
        const auto status = ownersOwn(source.get(), at, S_IFREG);
        if (!status) return std::unexpected(status.error());
        const UniqueFd target(::openat(to, name, kMakeFile, 0600));
        if (!target) return callFailed(at);
        std::array<char, 1 << 16> block{};
        while (true) {
            const auto read = ::read(source.get(), block.data(), block.size());
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) return callFailed(at);
            if (read == 0) break;
            // What is read counts, not what was stated: the file may grow meanwhile.
            bytes_ += static_cast<std::uintmax_t>(read);
            // Tested before the block is written, against the total of all files so far: exactly 4
            // GiB passes, one byte more fails.
            if (bytes_ > kMaxBytes) return failed(at, "the bundle is too large");
            // `write` may take less than it is offered: if it takes 40,000 of 65,536 bytes, the
            // next round offers the remaining 25,536 from offset 40,000.
            for (ssize_t written = 0; written < read;) {
                const auto wrote =
                    ::write(target.get(), block.data() + written, static_cast<std::size_t>(read - written));
                if (wrote < 0 && errno == EINTR) continue;
                if (wrote < 0) return callFailed(at);
                written += wrote;
            }
        }
        if (::fchmod(target.get(), safe(status->st_mode)) != 0) return callFailed(at);
        return {};
    }

    // What was opened, when it is of the type that was listed and belongs to the bundle's owner: a file of
    // anyone else's could be one the owner may not read, linked or swapped in.
    [[nodiscard]] std::expected<struct stat, BundleCopyError> ownersOwn(int fd, const fs::path& at, mode_t type) const {
        // Asks about the descriptor, not the name, so the answer describes the same object that is
        // read afterwards.
        struct stat status {};
        if (::fstat(fd, &status) != 0) return callFailed(at);
        if ((status.st_mode & S_IFMT) != type) return failed(at, "changed while it was copied");
        if (status.st_uid != owner_) return failed(at, "belongs to someone other than the application's owner");
        return status;
    }

    // The owner of the bundle's top folder, taken from its open descriptor.
    uid_t owner_;
    std::string bundleName_;
    // Running totals for the whole tree, never reset between folders, so use a new object for each
    // copy.
    std::size_t entries_ = 0;
    std::uintmax_t bytes_ = 0;
};

} // namespace

std::expected<fs::path, BundleCopyError> copyBundle(const fs::path& bundle, const fs::path& folder,
                                                    const fs::path& name) {
    const auto destination = folder / name;
    std::error_code error;
    // Looks at the entry itself, so even a link that points nowhere counts as something there.
    // This early answer spares a useless copy; the rename below is what enforces it.
    if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) {
        return std::unexpected(BundleCopyError{BundleCopyError::Kind::exists, destination.string()});
    }
    const UniqueFd source(::open(bundle.c_str(), kOpenFolder));
    struct stat status {};
    // The order matters: `fstat` runs only when the open succeeded.
    if (!source || ::fstat(source.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::unexpected(
            BundleCopyError{BundleCopyError::Kind::failed, fmt::format("{}: not a bundle", bundle.string())});
    }
    // Hidden, and in the same folder so that the rename is one step of the same file system.
    auto sibling = (folder / fmt::format(".{}.partial-XXXXXX", name.string())).string();
    // Fills in the six X's inside `sibling` itself and creates the folder with mode 0700, so from
    // here on the string holds the real name.
    if (::mkdtemp(sibling.data()) == nullptr) {
        return std::unexpected(copyFailure(std::error_code(errno, std::generic_category()), folder.string()));
    }
    // Removal errors are dropped so that the caller gets the error that stopped the copy.
    const auto discard = [&sibling] {
        std::error_code ignored;
        fs::remove_all(sibling, ignored);
    };
    const UniqueFd target(::open(sibling.c_str(), kOpenFolder));
    // A failure to open is kept in `copied` rather than returned, so that it reaches the same
    // cleanup as a failed copy.
    std::expected<void, BundleCopyError> copied = target ? std::expected<void, BundleCopyError>() : callFailed(sibling);
    const auto bundleName = bundle.filename();
    // Paths start with the bundle's own name, not the temporary one, so links are judged and
    // errors worded as in the source.
    if (copied)
        copied = BoundedCopy(status.st_uid, bundleName.string()).folder(source.get(), target.get(), bundleName, 0);
    // Last, because the top folder must stay writable until it is full.
    if (copied && ::fchmod(target.get(), safe(status.st_mode)) != 0) copied = callFailed(sibling);
    if (!copied) {
        discard();
        return std::unexpected(copied.error());
    }
    // Never over what is there, even something that appeared while copying.
    if (::renameat2(AT_FDCWD, sibling.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved first, as removing the sibling makes calls that overwrite `errno`.
        const int renameError = errno;
        discard();
        // Something took the name during the copy; the answer is the same as from the check at the
        // start.
        if (renameError == EEXIST)
            return std::unexpected(BundleCopyError{BundleCopyError::Kind::exists, destination.string()});
        return std::unexpected(
            copyFailure(std::error_code(renameError, std::generic_category()), destination.string()));
    }
    return destination;
}

} // namespace mirelund::platform
