/*
 * Moves an item into a trash folder with a single rename, after writing a record of where it came
 * from. `moveToTrash` takes the home trash or, for an item on another device, lets `topOf` find
 * the top of that file system and `topDirectoryTrash` choose a folder there. Creating the info
 * file claims a name; the record is written and synced before the item moves, and a failure after
 * the claim unlinks it again.
 */
#include "Platform/AppHost/Trash.h"

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;

// The default `code` reads errno at the moment of the call, so such a call must come straight
// after the system call that failed. Where something runs in between, the code is saved and passed
// in.
TrashError failed(std::string step, const fs::path& subject, int code = errno) {
    return {std::move(step), subject.string(), code};
}

// Percent-encodes all but the characters an address may carry as they are, keeping "/".
std::string escapePath(const std::string& path) {
    static constexpr std::string_view kKept = "-_.!~*'()/";
    std::string escaped;
    for (const unsigned char character : path) {
        if (std::isalnum(character) || kKept.find(static_cast<char>(character)) != std::string_view::npos) {
            escaped += static_cast<char>(character);
        } else {
            // Works byte by byte: a space becomes %20, and an "é" in UTF-8 becomes %C3%A9.
            escaped += fmt::format("%{:02X}", character);
        }
    }
    return escaped;
}

// A folder of the trash: made 0700 when missing, and refused when something else (a link, a file) is there.
std::expected<void, TrashError> ensureFolder(const fs::path& folder) {
    // EEXIST says only that the name is taken, perhaps by a link or a file, so `lstat` looks at
    // the entry itself without following it.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0) return std::unexpected(failed("lstat", folder));
        if (!S_ISDIR(status.st_mode)) return std::unexpected(failed("use", folder, ENOTDIR));
        return {};
    }
    return std::unexpected(failed("mkdir", folder));
}

// The top of the file system `item` is on: the last folder upwards still on the same device.
std::expected<fs::path, TrashError> topOf(const fs::path& item, dev_t device) {
    auto top = item.parent_path();
    // For /mnt/usb/a/b.txt with a file system mounted at /mnt/usb, `top` starts at /mnt/usb/a,
    // moves up to /mnt/usb and stops there because /mnt is on another device. At "/" there is no
    // relative part left, which ends the loop.
    while (top.has_relative_path()) {
        const auto parent = top.parent_path();
        struct stat status {};
        if (::stat(parent.c_str(), &status) != 0) return std::unexpected(failed("stat", parent));
        if (status.st_dev != device) break;
        top = parent;
    }
    return top;
}

// Compares text only, so both paths should be absolute and normalised. Against /t, the path
// /t/files/a gives `files/a` and is within, while /t2 gives `../t2` and is not.
bool isWithin(const fs::path& item, const fs::path& folder) {
    const auto relative = item.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

std::string TrashError::describe() const {
    return code == 0 ? step + " " + subject : fmt::format("{} {}: {}", step, subject, std::strerror(code));
}

Trash::Trash(fs::path homeTrash, uid_t user) : homeTrash_(std::move(homeTrash)), user_(user) {}

std::optional<fs::path> Trash::homeTrashOf(const char* xdgDataHome, const char* home) {
    auto data = xdgBaseFolder(xdgDataHome, home, ".local/share");
    if (!data) return std::nullopt;
    return *data / "Trash";
}

std::expected<fs::path, TrashError> Trash::topDirectoryTrash(const fs::path& top) const {
    const auto shared = top / ".Trash";
    struct stat status {};
    // A shared trash counts only when the administrator made it: a real folder with the sticky bit, so users
    // cannot remove each other's folders in it.
    if (::lstat(shared.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0) {
        const auto mine = shared / std::to_string(user_);
        // A failure here is not reported: the code goes on to the user's own folder at the top.
        // For user 1000 that means .Trash/1000 is tried first, then .Trash-1000.
        if (auto made = ensureFolder(mine)) {
            struct stat own {};
            if (::lstat(mine.c_str(), &own) == 0 && own.st_uid == user_) return mine;
        }
    }
    const auto mine = top / (".Trash-" + std::to_string(user_));
    if (auto made = ensureFolder(mine); !made) return std::unexpected(made.error());
    if (::lstat(mine.c_str(), &status) != 0) return std::unexpected(failed("lstat", mine));
    // The folder may have been there already, made by another user, who would then control what is
    // put in it.
    if (status.st_uid != user_) return std::unexpected(failed("use", mine, EPERM));
    return mine;
}

std::expected<fs::path, TrashError> Trash::moveToTrash(const fs::path& given, std::time_t now) const {
    std::error_code error;
    const auto item = fs::absolute(given, error).lexically_normal();
    // "/" and a path ending in a slash have no file name, and so no name to use in the trash.
    if (error || !item.has_filename()) return std::unexpected(failed("trash", given, EINVAL));
    struct stat itemStatus {};
    // `lstat` makes a symbolic link the item itself: the link is trashed, not its target, and a
    // dangling one can be too.
    if (::lstat(item.c_str(), &itemStatus) != 0) return std::unexpected(failed("lstat", item));

    // The data folder above the trash may not exist yet in a new account.
    fs::create_directories(homeTrash_.parent_path(), error);
    // The error of `create_directories` is not looked at, because a parent still missing makes
    // `mkdir` fail here, and that failure is reported.
    if (auto made = ensureFolder(homeTrash_); !made) return std::unexpected(made.error());
    struct stat homeStatus {};
    if (::stat(homeTrash_.c_str(), &homeStatus) != 0) return std::unexpected(failed("stat", homeTrash_));

    fs::path trash = homeTrash_;
    std::string recorded = item.string();
    // `rename` cannot cross file systems, so an item on another device needs a trash on its own.
    if (homeStatus.st_dev != itemStatus.st_dev) {
        auto top = topOf(item, itemStatus.st_dev);
        if (!top) return std::unexpected(top.error());
        auto found = topDirectoryTrash(*top);
        if (!found) return std::unexpected(found.error());
        trash = *found;
        // With the top at /mnt/usb, the item /mnt/usb/a/b.txt is recorded as a/b.txt, which still
        // holds when the disk is mounted elsewhere.
        recorded = item.lexically_relative(*top).string();
    }
    // Both directions are tested: an item inside the trash is refused, and so is a folder that
    // contains the trash, which could not be moved into itself.
    if (isWithin(item, trash) || isWithin(trash, item) || item == trash)
        return std::unexpected(failed("trash", item, EINVAL));
    const auto files = trash / "files";
    const auto info = trash / "info";
    if (auto made = ensureFolder(files); !made) return std::unexpected(made.error());
    if (auto made = ensureFolder(info); !made) return std::unexpected(made.error());

    std::tm local{};
    ::localtime_r(&now, &local);
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 124, 2 and 5 are written as 2024-03-05.
    const auto text =
        fmt::format("[Trash Info]\nPath={}\nDeletionDate={:04}-{:02}-{:02}T{:02}:{:02}:{:02}\n", escapePath(recorded),
                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

    const auto stem = item.stem().string();
    const auto extension = item.extension().string();
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        // report.txt is tried first, then report.2.txt and report.3.txt. Only the last extension
        // moves: archive.tar.gz becomes archive.tar.2.gz.
        const auto name = attempt == 1 ? item.filename().string()
                                       : fmt::format("{}.{}{}", stem.empty() ? item.filename().string() : stem, attempt,
                                                     stem.empty() ? "" : extension);
        const auto infoFile = info / (name + ".trashinfo");
        // O_EXCL makes the check and the creation one step, so two programs trashing the same name
        // at once cannot both get it.
        UniqueFd fd(::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return std::unexpected(failed("create", infoFile));
        }
        // An item may sit in files/ without its info (left by another program): that name is taken too.
        const auto place = files / name;
        struct stat taken {};
        // `rename` would silently replace a file already at `place`, so this look has to come
        // before it.
        if (::lstat(place.c_str(), &taken) == 0) {
            fd = UniqueFd();
            ::unlink(infoFile.c_str());
            continue;
        }
        const auto written = ::write(fd.get(), text.data(), text.size());
        if (written != static_cast<ssize_t>(text.size()) || ::fsync(fd.get()) != 0) {
            // A short write sets no errno, so it is reported as EIO, as is a failed `fsync`.
            const auto code = written < 0 ? errno : EIO;
            ::unlink(infoFile.c_str());
            return std::unexpected(failed("write", infoFile, code));
        }
        fd = UniqueFd();
        // Moving comes last, so an item that appears in files/ already has its complete record.
        if (::rename(item.c_str(), place.c_str()) != 0) {
            // Saved first, since `unlink` may change errno.
            const auto code = errno;
            ::unlink(infoFile.c_str());
            return std::unexpected(failed("rename", item, code));
        }
        return place;
    }
    return std::unexpected(failed("name", item, EEXIST));
}

} // namespace mirelund::platform
