/*
 * Reads the hosts file within fixed bounds and sorts the bytes into one of two answers.
 * `boundedRead` does all the file work and returns either the complete contents or nothing; two
 * small helpers turn nothing into `unreadable` and pass the rest to the region parsers. The
 * factories differ only in which pair of functions they put in the record.
 */
#include "AppFeature/Removal/HostsBlockClient.h"

#include "AppFeature/Sessions/HostsRegionReading.h"
#include "DaemonClient/AppEnvironment.h"
#include "MirelundCore/HostsRegions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mirelund::app {
namespace {

// An empty file is still a reading and goes to the parser; only a missing value is `unreadable`.
[[nodiscard]] HostsBlock hostsBlockIn(const std::optional<std::string>& bytes) {
    if (!bytes) return HostsBlock::unreadable;
    return HostsRegions::contains(*bytes) ? HostsBlock::present : HostsBlock::absent;
}

[[nodiscard]] HostsRegionState hostsRegionStateOf(const std::optional<std::string>& bytes) {
    if (!bytes) return HostsRegionState::unreadable;
    return hostsRegionState(*bytes);
}

} // namespace

std::optional<std::string> HostsBlockClient::boundedRead(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO or a device put in its place cannot hold the caller; no lock is taken.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    // Stays empty until each check has passed, so all failures after the open share one close and
    // one return.
    std::optional<std::string> bytes;
    // `fstat` looks at the opened descriptor, not the path, so the file checked is the file read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) <= kReadLimit) {
        // The extra byte leaves room to see the end of the file. A file of 100 bytes gets a buffer
        // of 101: the first read may fill 100, and the next asks for one byte and gets 0.
        std::string read(static_cast<std::size_t>(status.st_size) + 1, '\0');
        std::size_t filled = 0;
        bool failed = false;
        // The file may grow while it is read; a read that goes past the limit is no reading.
        while (!failed && filled <= kReadLimit) {
            // A full buffer would make the next read ask for zero bytes and look like the end of
            // the file. It doubles, say from 101 to 202, up to one byte past the limit, which is
            // enough to notice a file that is too long.
            if (filled == read.size()) read.resize(std::min(read.size() * 2, kReadLimit + 1));
            const auto got = ::read(fd, read.data() + filled, read.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            // Zero is the end of the file and a success; a negative count is an error, and what
            // was read so far is discarded.
            if (got <= 0) {
                failed = got < 0;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        if (!failed && filled <= kReadLimit) {
            // Cuts off the unused zero bytes, so the parsers see only what the file held.
            read.resize(filled);
            bytes = std::move(read);
        }
    }
    ::close(fd);
    return bytes;
}

// Each function has its own copy of the path and reads separately, so `read` and `state` may see
// different contents if the file changes in between.
HostsBlockClient HostsBlockClient::reading(std::filesystem::path path) {
    return {
        [path] { return hostsBlockIn(boundedRead(path)); },
        [path] { return hostsRegionStateOf(boundedRead(path)); },
    };
}

HostsBlockClient HostsBlockClient::unimplemented(IssueReporter reportIssue) {
    return {
        [reportIssue] {
            reportIssue(unimplementedIssue("HostsBlockClient.read"));
            return HostsBlock::unreadable;
        },
        [reportIssue] {
            reportIssue(unimplementedIssue("HostsBlockClient.state"));
            return HostsRegionState::unreadable;
        },
    };
}

HostsBlockClient HostsBlockClient::preview() {
    return {[] { return HostsBlock::absent; }, [] { return HostsRegionState::absent; }};
}

HostsBlockClient HostsBlockClient::liveValue(const platform::DependencyValues& values) {
    const auto root = values[appEnvironment].root;
    // With no mapped path an empty one is used; opening it fails, so both operations answer
    // `unreadable`.
    auto path = platform::linuxPath(hostsPath, root);
    // The table always knows the hosts file; were it ever missing, nothing could be read.
    return reading(path ? std::move(*path) : std::filesystem::path());
}

} // namespace mirelund::app
