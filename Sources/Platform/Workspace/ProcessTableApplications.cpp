/*
 * Both listings walk the process table the same way: a numeric entry is opened as a folder, its
 * owner is checked on that descriptor, and the status and executable are then read relative to it,
 * so details of two processes sharing a reused number cannot mix. Identities come through one
 * cache of executables that both listings fill. The listing by identifier also replaces its record
 * of identified processes on a completed walk, which is how it still names a process that has
 * since become a zombie. An entry that vanishes or cannot be read midway is skipped, not treated
 * as a failure.
 */
#include "Platform/Workspace/ProcessTableApplications.h"

#include "Platform/CodeSigning/EmbeddedIdentity.h"
#include "Platform/Runtime/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace mirelund::platform {
namespace {

struct ProcessStatus {
    char state = '?';
    std::uint64_t startTime = 0;
};

// Reads the state and start time from /proc/<pid>/stat. The command name comes in parentheses and may hold
// anything, spaces and parentheses included, so the fields are counted from the last ')'.
std::optional<ProcessStatus> readStatus(int processFolder) {
    UniqueFd fd(::openat(processFolder, "stat", O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // One read is enough: the fields up to 22 lie near the start, so a line cut at 1023 bytes
    // loses only its unused tail.
    std::array<char, 1024> buffer{};
    const auto length = ::read(fd.get(), buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::nullopt;
    const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
    // For "42 (a) b) S 1 ..." the last ')' is the one before " S 1 ...", so the name "a) b" does
    // not shift the count.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // After ") ": field 3 is the state, field 22 the start time.
    std::string_view rest = text.substr(close + 1);
    ProcessStatus status;
    // Each pass strips the spaces, takes the text up to the next one and leaves the remainder: " S
    // 1 42" gives "S" and leaves " 1 42". The std::min calls turn "not found" into the end of the
    // text, so a line that stops before field 22 yields an empty value and no status.
    for (int field = 3; field <= 22; ++field) {
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        const auto end = std::min(rest.find(' '), rest.size());
        const auto value = rest.substr(0, end);
        if (value.empty()) return std::nullopt;
        if (field == 3) status.state = value.front();
        if (field == 22 &&
            std::from_chars(value.data(), value.data() + value.size(), status.startTime).ec != std::errc{}) {
            return std::nullopt;
        }
        rest.remove_prefix(end);
    }
    return status;
}

// The whole name must be a positive number. "self" and "12a" stop before the end; an empty or
// overflowing name reaches the end but leaves pid at 0, which the second test refuses.
std::optional<pid_t> processIdentifier(const char* name) {
    pid_t pid = 0;
    const auto* end = name + std::strlen(name);
    if (std::from_chars(name, end, pid).ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

} // namespace

ProcessTableApplications::ProcessTableApplications(std::filesystem::path processTable, uid_t user)
    : processTable_(std::move(processTable)), user_(user) {}

// An empty result covers both an executable that cannot be opened and one without an identity; the
// callers skip either.
std::optional<std::string> ProcessTableApplications::identifierOfExecutable(int processFolder) {
    // Non-blocking: whatever the link leads to, opening it must not wait.
    UniqueFd executable(::openat(processFolder, "exe", O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!executable) return std::nullopt;
    struct stat file {};
    if (::fstat(executable.get(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
    // Taken from the open descriptor, so the key describes the very file that is read below, even
    // if the path is replaced meanwhile.
    const FileKey key{file.st_dev,          file.st_ino,         file.st_size,        file.st_mtim.tv_sec,
                      file.st_mtim.tv_nsec, file.st_ctim.tv_sec, file.st_ctim.tv_nsec};
    // The cached value may itself be empty: a program without an identity is remembered too and is
    // not read again.
    if (auto known = executables_.find(key); known != executables_.end()) return known->second;
    if (executables_.size() >= cacheLimit) executables_.clear();
    std::optional<std::string> identifier;
    if (auto identity = readEmbeddedIdentity(executable.get(), "exe")) identifier = std::move(identity->identifier);
    executables_.emplace(key, identifier);
    return identifier;
}

// Identities are recorded for whatever bundle they name, not just `bundleID`, so a later call
// asking for another bundle can still recognise its zombies.
std::vector<RunningApplication> ProcessTableApplications::withBundleIdentifier(std::string_view bundleID) {
    UniqueFd tableFd(::open(processTable_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tableFd) return {};
    DIR* table = ::fdopendir(tableFd.get());
    if (table == nullptr) return {};
    // fdopendir takes over the descriptor only when it succeeds. Until then `tableFd` closes it;
    // from here closedir does, and the number is kept for the openat calls.
    const int tableDescriptor = tableFd.release();
    struct Found {
        ProcessKey key;
        bool isTerminated;
    };
    std::vector<Found> found;
    std::map<ProcessKey, std::string> identified;
    while (const dirent* entry = ::readdir(table)) {
        const auto pid = processIdentifier(entry->d_name);
        if (!pid) continue;
        UniqueFd folder(::openat(tableDescriptor, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) continue;
        struct stat owner {};
        if (::fstat(folder.get(), &owner) != 0 || owner.st_uid != user_) continue;
        const auto status = readStatus(folder.get());
        if (!status) continue;
        const ProcessKey key{*pid, status->startTime};
        std::optional<std::string> identifier;
        const bool zombie = status->state == 'Z' || status->state == 'X';
        if (zombie) {
            // A zombie not seen alive by an earlier call of this method has no identity and is
            // left out. The start time in the key keeps a reused process number from inheriting
            // the old name.
            if (auto earlier = identified_.find(key); earlier != identified_.end()) identifier = earlier->second;
        } else {
            identifier = identifierOfExecutable(folder.get());
        }
        if (!identifier) continue;
        // The comparison has to come before the next line, which moves the identifier away.
        if (*identifier == bundleID) found.push_back({key, zombie});
        identified.emplace(key, std::move(*identifier));
    }
    ::closedir(table);
    // Only processes still in the table are remembered, so the map is as large as the user's own processes.
    identified_ = std::move(identified);
    // Start time decides first: process 900 started at 50 comes before process 100 started at 70.
    // Equal times fall back to the process number.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.key.second, a.key.first) < std::tie(b.key.second, b.key.first);
    });
    std::vector<RunningApplication> applications;
    applications.reserve(found.size());
    for (const auto& process : found) applications.push_back({process.key.first, process.isTerminated});
    return applications;
}

// Zombies do not appear here, since their executable can no longer be opened and the remembered
// identities are not consulted.
std::vector<std::filesystem::path> ProcessTableApplications::runningBundles() {
    std::vector<std::filesystem::path> bundles;
    UniqueFd tableFd(::open(processTable_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tableFd) return bundles;
    DIR* table = ::fdopendir(tableFd.get());
    if (table == nullptr) return bundles;
    const int tableDescriptor = tableFd.release();
    while (const dirent* entry = ::readdir(table)) {
        if (!processIdentifier(entry->d_name)) continue;
        UniqueFd folder(::openat(tableDescriptor, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) continue;
        struct stat owner {};
        if (::fstat(folder.get(), &owner) != 0 || owner.st_uid != user_) continue;
        if (!identifierOfExecutable(folder.get())) continue;
        std::array<char, 4096> target{};
        const auto length = ::readlinkat(folder.get(), "exe", target.data(), target.size() - 1);
        if (length <= 0) continue;
        // readlinkat writes no terminator, so the string is built from the returned length.
        const std::filesystem::path executable(std::string(target.data(), static_cast<std::size_t>(length)));
        const auto macOS = executable.parent_path();
        // "/opt/App.app/Contents/MacOS/App" gives "/opt/App.app". The " (deleted)" that Linux
        // appends to the link of a removed executable falls on the file name, which is dropped, so
        // such a process still counts.
        const auto bundle = macOS.parent_path().parent_path();
        if (macOS.filename() != "MacOS" || macOS.parent_path().filename() != "Contents" || bundle.extension() != ".app")
            continue;
        // Several processes of one bundle add it once, at the place of the first.
        if (std::find(bundles.begin(), bundles.end(), bundle) == bundles.end()) bundles.push_back(bundle);
    }
    ::closedir(table);
    return bundles;
}

} // namespace mirelund::platform
