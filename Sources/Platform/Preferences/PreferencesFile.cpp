/*
 * Reads a preferences file into a map and rewrites it as a whole. An update takes the lock, reads
 * the file, lets the caller edit a copy of the values, then swaps in a new file by rename. The
 * lock is held over all of these steps, so two writers cannot both start from the same old
 * content. Comparing the maps before and after gives the keys that changed.
 */
#include "Platform/Preferences/PreferencesFile.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Files/PersonalFile.h"
#include "Platform/Runtime/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace mirelund::platform {
namespace {

// The lock belongs to the open file, so it lasts as long as the returned descriptor stays open.
// O_CLOEXEC keeps a program started meanwhile from inheriting it, and O_NOFOLLOW refuses a link at
// the path.
[[nodiscard]] std::expected<UniqueFd, FileError> takeLock(const std::filesystem::path& lockFile) {
    std::error_code ignored;
    // A failure here needs no report of its own: the open below then fails and names the error.
    std::filesystem::create_directories(lockFile.parent_path(), ignored);
    // Non-blocking open, so that a FIFO left at the path cannot hold us before we see what it is.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return std::unexpected(lastFileError("open", lockFile));
    UniqueFd lock(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(lastFileError("fstat", lockFile));
    // A lock file others may open is one they could hold for ever.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 0077) != 0)
        return std::unexpected(FileError{"lock", lockFile.string(), EPERM});
    // Waits despite O_NONBLOCK, which does not affect flock; a signal only restarts the wait.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(lastFileError("flock", lockFile));
    }
    return lock;
}

[[nodiscard]] std::expected<void, FileError> replaceFile(const std::filesystem::path& file, const std::string& text) {
    const auto temporary = temporaryPathBeside(file);
    // When this fails the temporary file is not ours, so it is left alone.
    if (auto created = createExclusive(temporary, 0600, Umask::ignored); !created) return created;
    // The text is synced before the rename, so the final name does not come to stand for content
    // that has not reached the disk.
    auto written = writeAndSync(temporary, text);
    if (written) written = renameFile(temporary, file);
    if (!written) {
        (void)removeFile(temporary);
        return written;
    }
    // Only the user's own settings are at stake: a power cut may bring back the earlier ones, and no caller
    // could do more about a failed flush than that.
    (void)syncDirectory(file.parent_path());
    return {};
}

} // namespace

PreferencesRead readPreferencesFile(const std::filesystem::path& file) {
    auto found = readPersonalFile(file, kMaxPreferencesFileBytes);
    // Sets both `problem` and `unreadable`; a damaged file sets only `problem`, which is how the
    // writer tells them apart.
    if (!found) return {{}, found.error().describe(), found.error(), std::nullopt};
    if (found->state == PersonalFileRead::State::missing) return {};
    if (found->state == PersonalFileRead::State::damaged)
        return {{}, found->damage->describe(), std::nullopt, std::nullopt};
    // Moves the bytes out of `found`, so it may be called only once, as the last step.
    const auto damaged = [&](std::string problem) {
        return PreferencesRead{{}, std::move(problem), std::nullopt, std::move(found->bytes)};
    };
    auto json = parseJsonText(found->bytes);
    if (!json) return damaged(json.error().describe());
    if (!json->is_object()) return damaged("a preferences file holds one JSON object");
    PreferencesRead read;
    for (auto& [key, value] : json->items()) read.values.insert_or_assign(key, std::move(value));
    return read;
}

std::expected<PreferencesUpdate, FileError> updatePreferencesFile(const std::filesystem::path& file,
                                                                  const std::filesystem::path& lockFile,
                                                                  const std::function<void(PreferenceValues&)>& change,
                                                                  const PreferenceValues& known) {
    // Kept in a local until the function returns, so that the reading and the replacing fall under
    // one lock.
    auto lock = takeLock(lockFile);
    if (!lock) return std::unexpected(std::move(lock.error()));
    PreferencesUpdate update{readPreferencesFile(file), {}};
    // Must come before the `problem` check: an unreadable file has a problem too, and would
    // otherwise be set aside.
    if (update.before.unreadable) return std::unexpected(*update.before.unreadable);
    update.after = update.before.values;
    if (update.before.problem) {
        // A file that has vanished since the reading needs no setting aside, so that error is let
        // pass.
        if (auto moved = setAsideDamaged(file, update.before.damagedBytes); !moved && !moved.error().isMissingFile())
            return std::unexpected(std::move(moved.error()));
        update.after = known;
    }
    change(update.after);
    // Resolves a link first, since a rename onto the link itself would replace the link and leave
    // its target unchanged.
    auto target = personalFileTarget(file);
    if (!target) return std::unexpected(std::move(target.error()));
    Json object = Json::object();
    for (const auto& [key, value] : update.after) object[key] = value;
    if (auto replaced = replaceFile(*target, writeJsonText(object, {KeyOrder::sorted, Layout::pretty})); !replaced)
        return std::unexpected(std::move(replaced.error()));
    return update;
}

// Walks both sorted maps side by side, always advancing the side with the smaller key. From {a:1,
// b:2} to {b:3, c:4}: a is only on the left, b differs, c is only on the right, so the result is
// a, b, c.
std::vector<std::string> changedKeys(const PreferenceValues& before, const PreferenceValues& after) {
    std::vector<std::string> keys;
    auto left = before.begin();
    auto right = after.begin();
    while (left != before.end() || right != after.end()) {
        if (right == after.end() || (left != before.end() && left->first < right->first)) {
            keys.push_back((left++)->first);
        } else if (left == before.end() || right->first < left->first) {
            keys.push_back((right++)->first);
        } else {
            if (left->second != right->second) keys.push_back(left->first);
            ++left;
            ++right;
        }
    }
    return keys;
}

} // namespace mirelund::platform
