/*
 * Reads, replaces and sets aside one file per path, deciding by the error code whether a failed
 * read means absent, damaged or a real error. A read tries the path itself first and goes through
 * a link only after ELOOP; a write finds the link's end before it replaces anything. Both share
 * the same check of that end, so a link refused for reading is refused for writing too. Nothing is
 * remembered between calls: the caller passes the bytes it read back in when it sets a damaged
 * file aside.
 */
#include "MirelundCore/Files/PersonalFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelund {
namespace {

// These codes come from the reader's own refusals: not a regular file, a folder, or too long.
// Others, such as EIO or EACCES, say nothing about the content and stay errors.
[[nodiscard]] bool isDamage(int code) { return code == EINVAL || code == EISDIR || code == EFBIG; }

// The call name "follow" lets a caller tell a dangling link's ENOENT from a file that is missing.
[[nodiscard]] std::unexpected<FileError> refusedLink(const std::filesystem::path& path, int code) {
    return std::unexpected(FileError{"follow", path.string(), code});
}

// The end of the link at `path`, when it is a regular file the person owns.
[[nodiscard]] std::expected<std::filesystem::path, FileError> linkEnd(const std::filesystem::path& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free. It resolves
    // a whole chain of links, not just the first.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return refusedLink(path, errno);
    std::filesystem::path end(resolved.get());
    struct stat status {};
    if (::lstat(end.c_str(), &status) != 0) return refusedLink(path, errno);
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) return refusedLink(path, EPERM);
    return end;
}

[[nodiscard]] std::expected<PersonalFileRead, FileError> readThroughLink(const std::filesystem::path& path,
                                                                         std::size_t maxBytes) {
    auto end = linkEnd(path);
    if (!end) return std::unexpected(std::move(end.error()));
    // This open follows no link at the end, so one swapped in since the check fails with ELOOP.
    // The file stays open for the ownership check below.
    auto kept = readAndKeepFile(*end, maxBytes);
    if (!kept) {
        if (isDamage(kept.error().code)) return PersonalFileRead{PersonalFileRead::State::damaged, {}, kept.error()};
        return std::unexpected(std::move(kept.error()));
    }
    // Judged on what was read, so that an end swapped after the check above cannot slip through.
    struct stat status {};
    if (::fstat(kept->descriptor.get(), &status) != 0) return std::unexpected(lastFileError("fstat", *end));
    if (status.st_uid != ::geteuid()) return refusedLink(path, EPERM);
    return PersonalFileRead{PersonalFileRead::State::read, std::move(kept->content), std::nullopt};
}

// For "lists.json", number 1 gives "lists.json.broken" and number 2 "lists.json.broken.2".
[[nodiscard]] std::filesystem::path copyName(const std::filesystem::path& path, int number) {
    auto name = path.string() + ".broken";
    if (number > 1) name += "." + std::to_string(number);
    return name;
}

// Writes the bytes under a fresh name and links it to `name` only if nothing is there, so that no earlier copy is
// replaced and no half-written copy is ever seen under `name`.
class Copy {
public:
    explicit Copy(const std::filesystem::path& beside) : temporary_(temporaryPathBeside(beside)) {}
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy() {
        // After a successful link both names lead to the same file, so removing this one leaves
        // the copy intact.
        if (made_) (void)removeFile(temporary_);
    }

    [[nodiscard]] std::expected<void, FileError> write(const std::string& bytes) {
        if (auto created = createExclusive(temporary_, 0600, Umask::ignored); !created) return created;
        // Set only once the file is created, so a name someone else holds is not removed, and
        // before writing, so a partial copy is.
        made_ = true;
        return writeAndSync(temporary_, bytes);
    }
    // False when `name` is taken.
    [[nodiscard]] std::expected<bool, FileError> linkAs(const std::filesystem::path& name) const {
        // Unlike rename, link fails when the name exists, so the test and the claim are one step.
        if (::link(temporary_.c_str(), name.c_str()) == 0) return true;
        if (errno == EEXIST) return false;
        return std::unexpected(lastFileError("link", name));
    }

private:
    std::filesystem::path temporary_;
    bool made_ = false;
};

[[nodiscard]] std::expected<std::filesystem::path, FileError> copyAside(const std::filesystem::path& path,
                                                                        const std::string& bytes) {
    Copy copy(path);
    if (auto written = copy.write(bytes); !written) return std::unexpected(std::move(written.error()));
    // The bytes are written once; only the link is retried for each name.
    for (int number = 1; number <= maxSetAsideCopies; ++number) {
        auto linked = copy.linkAs(copyName(path, number));
        if (!linked) return std::unexpected(std::move(linked.error()));
        if (*linked) return copyName(path, number);
    }
    return std::unexpected(FileError{"set aside", path.string(), EEXIST});
}

} // namespace

std::expected<PersonalFileRead, FileError> readPersonalFile(const std::filesystem::path& path, std::size_t maxBytes) {
    auto bytes = readWholeFile(path, maxBytes);
    if (bytes) return PersonalFileRead{PersonalFileRead::State::read, std::move(*bytes), std::nullopt};
    const int code = bytes.error().code;
    // A dangling link does not end up here: the open refuses it with ELOOP before its target is
    // looked for.
    if (code == ENOENT) return PersonalFileRead{};
    if (isDamage(code)) return PersonalFileRead{PersonalFileRead::State::damaged, {}, std::move(bytes.error())};
    // The reader refuses a link at the path with ELOOP; only then is there a link to follow.
    if (code != ELOOP) return std::unexpected(std::move(bytes.error()));
    return readThroughLink(path, maxBytes);
}

std::expected<std::filesystem::path, FileError> personalFileTarget(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return path;
        return std::unexpected(lastFileError("lstat", path));
    }
    if (S_ISLNK(status.st_mode)) return linkEnd(path);
    return path;
}

std::expected<void, FileError> writePersonalFile(const std::filesystem::path& path, std::string_view bytes) {
    auto target = personalFileTarget(path);
    if (!target) return std::unexpected(std::move(target.error()));
    // The rename inside would replace a link given as its path, so it gets the resolved end; the
    // temporary file then also lies in that end's folder.
    return writeAtomically(*target, bytes);
}

std::expected<std::filesystem::path, FileError> setAsideDamaged(const std::filesystem::path& path,
                                                                const std::optional<std::string>& bytes) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::unexpected(lastFileError("lstat", path));
    if (S_ISLNK(status.st_mode)) {
        // Moving the link would leave the damaged content at its end, and without bytes there is
        // nothing to copy.
        if (!bytes) return std::unexpected(FileError{"set aside", path.string(), EINVAL});
        return copyAside(path, *bytes);
    }
    for (int number = 1; number <= maxSetAsideCopies; ++number) {
        const auto name = copyName(path, number);
        // RENAME_NOREPLACE refuses a taken name in the same step as the move: with ".broken" and
        // ".broken.2" present, the third try lands on ".broken.3".
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return name;
        if (errno == EEXIST) continue;
        // A folder may refuse the move that a fresh file beside it still gets through; the bytes are what counts.
        if (bytes) return copyAside(path, *bytes);
        return std::unexpected(lastFileError("rename", name));
    }
    return std::unexpected(FileError{"set aside", path.string(), EEXIST});
}

} // namespace mirelund
