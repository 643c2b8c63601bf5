#pragma once

// The file calls every program of the system shares: reading a whole file, creating, writing and removing one,
// and replacing one so that a reader sees the old content or the new, never a mix. Each step is its own
// function so that a writer with further steps (owner and mode, a folder sync) can put them between these.
//
// None follows a symbolic link at the last component of a path, every call is repeated when a signal
// interrupts it, and a write carries on until all bytes are written.

#include "Platform/Runtime/UniqueFd.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mirelund {

// A failed file-system call: which call, on which path, and the errno it gave.
struct FileError {
    std::string call;
    std::string path;
    int code = 0;

    // Whether the failure says that the file (or a folder on its path) does not exist.
    [[nodiscard]] bool isMissingFile() const;
    // "rename of /a/b.json failed: No such file or directory".
    [[nodiscard]] std::string describe() const;

    bool operator==(const FileError&) const = default;
};

// The failure of the system call just made on `path`, with the errno it left. Call it before anything else can
// change errno.
[[nodiscard]] FileError lastFileError(const char* call, const std::filesystem::path& path);

// Whether anything, even a dangling symbolic link, exists at `path`.
[[nodiscard]] bool entryExists(const std::filesystem::path& path);

// The largest file a reader takes when it states no bound of its own: room for a hosts file that carries an
// ad-block list of a few hundred thousand lines.
inline constexpr std::size_t defaultReadLimit = 64 * 1024 * 1024;

// The whole content of a regular file of at most `maxBytes` bytes. Anything else at the path (a folder, a pipe,
// a device, a symbolic link) is refused without blocking: EISDIR for a folder, ELOOP for a link and EINVAL for
// the rest. A longer file is refused with EFBIG once `maxBytes` + 1 bytes have been read, whatever size it
// claims, so a file that grows while it is read cannot hold the reader or its memory.
[[nodiscard]] std::expected<std::string, FileError> readWholeFile(const std::filesystem::path& path,
                                                                  std::size_t maxBytes = defaultReadLimit);

// As readWholeFile, but only a file that `owner` owns and that neither its group nor others may write; any other
// is refused with EACCES. The file judged is the one read, so one swapped in meanwhile cannot slip through.
[[nodiscard]] std::expected<std::string, FileError> readOwnedFile(const std::filesystem::path& path, uid_t owner,
                                                                  std::size_t maxBytes);

// A regular file read whole and kept open, so that it can be read again after its name is gone or reused.
struct KeptFile {
    std::string content;
    platform::UniqueFd descriptor;
};
// As readWholeFile, keeping the file open.
[[nodiscard]] std::expected<KeptFile, FileError> readAndKeepFile(const std::filesystem::path& path,
                                                                 std::size_t maxBytes = defaultReadLimit);
// As readAndKeepFile, but the content goes to `take` a piece at a time as it is read, never held whole; the
// pieces in order are what readAndKeepFile would have given. A failure can come after some pieces were taken:
// the caller then drops what it made of them. Gives the file, still open.
[[nodiscard]] std::expected<platform::UniqueFd, FileError>
readAndKeepFileInPieces(const std::filesystem::path& path, const std::function<void(std::string_view)>& take,
                        std::size_t maxBytes = defaultReadLimit);
// The kept file's whole content as it is now, read again from its start; `path` only names it in errors.
[[nodiscard]] std::expected<std::string, FileError> readKeptFile(const platform::UniqueFd& descriptor,
                                                                 const std::filesystem::path& path,
                                                                 std::size_t maxBytes = defaultReadLimit);

// A fresh path beside `file` for what was in its place and is moved aside rather than lost:
// "." + the file's name + "-" + a new random identifier + ".moved".
[[nodiscard]] std::filesystem::path movedAsidePathBeside(const std::filesystem::path& file);

// A fresh temporary path in the same folder as `file`, so that a rename onto `file` stays on one volume:
// "." + the file's name + "-" + a new random identifier + ".tmp".
[[nodiscard]] std::filesystem::path temporaryPathBeside(const std::filesystem::path& file);

// Whether the process's umask may narrow the mode given for a new file.
enum class Umask { narrows, ignored };

// Creates an empty file with `mode`; fails with EEXIST when anything already exists at the path.
[[nodiscard]] std::expected<void, FileError> createExclusive(const std::filesystem::path& path, mode_t mode,
                                                             Umask umask);

// Creates one folder with exactly `mode`; its parent must exist.
[[nodiscard]] std::expected<void, FileError> makeDirectory(const std::filesystem::path& path, mode_t mode);

// Writes all of `bytes` into the existing file at `path` (replacing its content) and flushes them to the disk
// before closing it.
[[nodiscard]] std::expected<void, FileError> writeAndSync(const std::filesystem::path& path, std::string_view bytes);
// The same for bytes given in pieces, written one after the other.
[[nodiscard]] std::expected<void, FileError> writeAndSync(const std::filesystem::path& path,
                                                          std::span<const std::string_view> pieces);

// The system's rename, which replaces `to` in one step. A failure names `to`.
[[nodiscard]] std::expected<void, FileError> renameFile(const std::filesystem::path& from,
                                                        const std::filesystem::path& to);

// Removes the file (or link) at `path`.
[[nodiscard]] std::expected<void, FileError> removeFile(const std::filesystem::path& path);

// Flushes a folder's entries to the disk, so that a rename or removal in it survives power loss. A failure does
// not undo the caller's change, which has already happened; only its survival of a power cut is in doubt.
[[nodiscard]] std::expected<void, FileError> syncDirectory(const std::filesystem::path& path);
// The log line for a folder that could not be flushed.
[[nodiscard]] std::string unflushedFolderMessage(const FileError& error);

// Replaces `path` with `bytes` through a temporary file beside it (created with mode 0666 less the umask,
// written, flushed, renamed over `path`). On failure `path` is untouched, the temporary file is gone, and the
// error names the failed step. Creates no folder; the folder itself is not flushed.
[[nodiscard]] std::expected<void, FileError> writeAtomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace mirelund
