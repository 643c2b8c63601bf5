#pragma once

#include "DaemonCore/HandoverPolicy.h"
#include "Platform/CodeSigning/CodeChecker.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/UniqueFd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace mirelund::daemon {

// Which file is at a path, as stat reports it after following symbolic links. A file put in place of another
// differs in at least one field: a new inode, or, for one rewritten in place, its size or modification time.
struct FileIdentity {
    // dev_t is 64 bits wide on Linux; narrowing it could make files on two devices look alike.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

} // namespace mirelund::daemon

template <>
struct std::hash<mirelund::daemon::FileIdentity> {
    [[nodiscard]] std::size_t operator()(const mirelund::daemon::FileIdentity& identity) const noexcept;
};

namespace mirelund::daemon {

// The facts about the file at the daemon's own path that decide a handover: whether an update has put another
// program there that satisfies the daemon's requirement, and whether clients, which pin that requirement on
// their connections, can still reach this daemon. The file the daemon runs from, touched or otherwise changed in
// its times or mode, is still this daemon when its content is: logged once and never handed over to. Any other
// file is a replacement, even one with the same bytes, since clients trust no process whose file has left its
// path. Each distinct file at the path is examined and logged once; the self-check runs on every call, but its
// finding is logged once per file at the path.
//
// Logs under the daemon's subsystem, category "handover". Used from one queue only (the ticker's); it has no
// lock of its own. What it learns only grows.
class ReplacementCheck {
public:
    // SHA-256 of a file's bytes.
    using Digest = std::array<std::uint8_t, 32>;

    // The daemon's own executable as the process started from it.
    struct Executable {
        std::filesystem::path path;
        // Either absent when it could not be read; then every file at `path` counts as the daemon's own.
        std::optional<FileIdentity> launched;
        std::optional<Digest> content;
        // The running file, held open while `content` is yet to be read from it. No one can write to a file
        // a process runs from, so reading it when a replacement is first suspected gives the launched bytes,
        // without a read of the whole program on the way to serving.
        std::shared_ptr<const platform::UniqueFd> running;

        bool operator==(const Executable&) const = default;
    };

    // Takes the executable this process runs from, through /proc/self/exe. Must be called at process start:
    // an update landing later would otherwise be taken for the daemon itself and never handed over to. The
    // identity and content are those of the running file even if another file is already at its path; the
    // content is left in the file held open, and read on first need.
    [[nodiscard]] static Executable ownExecutable();

    // The identity of the file at `path`, following symbolic links; absent when stat fails.
    [[nodiscard]] static std::optional<FileIdentity> identity(const std::filesystem::path& path);
    // The digest of the regular file at `path`; absent when it cannot be opened or read, is not a regular file,
    // or is far larger than any build of the daemon, or when the crypto library (loaded on the first digest)
    // cannot be. Never blocks on what is at the path (a FIFO, say).
    [[nodiscard]] static std::optional<Digest> digest(const std::filesystem::path& path);
    // The same for a file already open, read from its start.
    [[nodiscard]] static std::optional<Digest> digestOf(int fd);

    // Whether this process satisfies `requirement`, as a peer checking it would find. A process that cannot
    // be examined at all counts as satisfying it; any other failure is logged with its status and answers
    // false.
    [[nodiscard]] static bool meetsRequirement(const platform::CodeChecker& checker,
                                               const platform::CodeRequirement& requirement,
                                               const platform::Logger& logger);

    // `requirement` is the daemon's own; `checker` must outlive this object.
    ReplacementCheck(Executable executable, platform::CodeRequirement requirement, const platform::CodeChecker& checker,
                     std::shared_ptr<platform::LogSink> logSink);

    // What is at the daemon's path now. The running file with its content unchanged is `sameFile`; a file that
    // cannot be read, or is not a regular file, is `missing`. Another file not seen before has its signature
    // checked against the requirement and the verdict logged (an error when it fails); a file seen before
    // answers from memory, silently. The content is read again only when the file's identity has changed
    // since the last call.
    [[nodiscard]] HandoverPolicy::Replacement replacement();

    // Whether clients can still reach this daemon, given the file now at its path. Nothing readable at the
    // path counts as servable. Once found unservable for a file, stays so for that file without checking again.
    [[nodiscard]] bool stillServable();

private:
    // Whether the file now at the path, with identity `current`, is another than the running one in content or
    // in inode; absent when it cannot be read.
    [[nodiscard]] std::optional<bool> holdsAnotherProgram(const FileIdentity& current);
    [[nodiscard]] bool isLaunchedFile(const FileIdentity& current) const;
    // The running file's digest, read from the held file the first time it is asked for.
    [[nodiscard]] const std::optional<Digest>& launchedContent();

    Executable executable_;
    platform::CodeRequirement requirement_;
    const platform::CodeChecker& checker_;
    platform::Logger log_;
    std::unordered_map<FileIdentity, bool> verdicts_;
    std::unordered_set<FileIdentity> unservable_;
    std::unordered_set<FileIdentity> saidServable_;
    // The last file whose content was read, and whether it held another program; one entry, so that a file
    // touched over and over costs nothing to remember.
    std::optional<std::pair<FileIdentity, std::optional<bool>>> lastRead_;
};

} // namespace mirelund::daemon
