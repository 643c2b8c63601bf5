#pragma once

// The running applications of one user, found in the process table by the identity record built into each
// executable. Only processes owned by that user are looked at; another user's processes and executables are
// never opened. A process whose executable cannot be read (a kernel thread, a process that made itself
// non-dumpable) carries no identity and is not listed. An executable that is not one of our programs carries
// none either, until identities of other apps are read from their desktop entries.
//
// A process identified once and found a zombie at a later listing is still listed, with `isTerminated` set,
// since a zombie's executable can no longer be read. Identities are cached by the executable's device, inode,
// size and change times, so that a listing opens only executables it has not seen; the cache is bounded and
// starts afresh when full, so a user who runs many executables costs the lister time, never memory.
//
// Not thread-safe: one owner lists at a time.

#include "Platform/Workspace/RunningApplication.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace mirelund::platform {

class ProcessTableApplications {
public:
    static constexpr std::size_t cacheLimit = 1024;

    // `processTable` is where the proc file system is mounted; `user` whose processes are listed.
    explicit ProcessTableApplications(std::filesystem::path processTable = "/proc", uid_t user = ::getuid());

    // The user's processes whose executable carries `bundleID`, oldest first (by start time, then process
    // identifier).
    [[nodiscard]] std::vector<RunningApplication> withBundleIdentifier(std::string_view bundleID);
    // The bundles ("<name>.app" folders) whose "Contents/MacOS" executable one of the user's processes runs with
    // an identity record, each once, in the order of the process table.
    [[nodiscard]] std::vector<std::filesystem::path> runningBundles();

private:
    // Device, inode, size, modification and change times of an executable.
    using FileKey = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    // Process identifier and start time: unique for the life of the boot, unlike the identifier alone.
    using ProcessKey = std::pair<pid_t, std::uint64_t>;

    [[nodiscard]] std::optional<std::string> identifierOfExecutable(int processFolder);

    std::filesystem::path processTable_;
    uid_t user_;
    std::map<FileKey, std::optional<std::string>> executables_;
    std::map<ProcessKey, std::string> identified_;
};

} // namespace mirelund::platform
