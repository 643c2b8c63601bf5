#include "Platform/CodeSigning/LiveCodeChecker.h"

#include "Platform/CodeSigning/EmbeddedIdentity.h"
#include "Platform/CodeSigning/InstalledByRoot.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

namespace mirelund::platform {
namespace {

[[nodiscard]] CodeCheckError failedCall(std::string_view call, std::string_view subject, int code) {
    return {CodeCheckProblem::unreadable,
            fmt::format("{} {}: {}", call, subject, std::generic_category().message(code))};
}

[[nodiscard]] CodeCheckError gone(pid_t pid) {
    return {CodeCheckProblem::processGone, fmt::format("process {} has ended", pid)};
}

// The path that the kernel records for `link`, one of the /proc links to an open file.
[[nodiscard]] std::expected<std::filesystem::path, CodeCheckError> linkTarget(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    const auto length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::unexpected(failedCall("readlink", link, errno));
    target.resize(static_cast<std::size_t>(length));
    return std::filesystem::path(std::move(target));
}

[[nodiscard]] std::expected<void, CodeCheckError> checkExecutable(int fd, const std::filesystem::path& path,
                                                                  const CodeRequirement& requirement) {
    const auto identity = readEmbeddedIdentity(fd, path);
    if (!identity) return std::unexpected(identity.error());
    if (auto matched = checkIdentity(path.string(), *identity, requirement); !matched) return matched;
    return checkInstalledByRoot(fd, path);
}

// `pidfd` and `pid` name the same process, as they did when it was pinned.
[[nodiscard]] std::expected<void, CodeCheckError> checkProcess(int pidfd, pid_t pid,
                                                               const CodeRequirement& requirement) {
    const auto link = fmt::format("/proc/{}/exe", pid);
    const UniqueFd executable(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
    const int openError = errno;
    const auto path = linkTarget(link);
    // A pidfd turns readable once its process has ended. Read after the opening, a pidfd that is not readable
    // proves that the pid still named our process when its executable was opened.
    pollfd ended{pidfd, POLLIN, 0};
    const int polled = ::poll(&ended, 1, 0);
    if (polled < 0) return std::unexpected(failedCall("poll", link, errno));
    if (polled > 0) return std::unexpected(gone(pid));
    if (!executable) return std::unexpected(failedCall("open", link, openError));
    if (!path) return std::unexpected(path.error());
    return checkExecutable(executable.get(), *path, requirement);
}

} // namespace

std::expected<void, CodeCheckError> LiveCodeChecker::checkPeer(const PeerCredentials& peer,
                                                               const CodeRequirement& requirement) const {
    return checkProcess(peer.pidfd, peer.pid, requirement);
}

std::expected<void, CodeCheckError> LiveCodeChecker::checkFile(const std::filesystem::path& path,
                                                               const CodeRequirement& requirement) const {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::unexpected(failedCall("open", path.string(), errno));
    const auto located = linkTarget(fmt::format("/proc/self/fd/{}", file.get()));
    if (!located) return std::unexpected(located.error());
    return checkExecutable(file.get(), *located, requirement);
}

std::expected<void, CodeCheckError> LiveCodeChecker::checkSelf(const CodeRequirement& requirement) const {
    const pid_t self = ::getpid();
    const UniqueFd pinned(::pidfd_open(self, 0));
    if (!pinned) return std::unexpected(failedCall("pidfd_open", fmt::format("process {}", self), errno));
    return checkProcess(pinned.get(), self, requirement);
}

} // namespace mirelund::platform
