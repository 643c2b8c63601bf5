#include "Platform/CodeSigning/LiveCodeChecker.h"

#include "Platform/CodeSigning/EmbeddedIdentity.h"
#include "Platform/CodeSigning/InstalledByRoot.h"
#include "Platform/CodeSigning/LoadedCode.h"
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

[[nodiscard]] CodeCheckError gone(pid_t pid) {
    return {CodeCheckProblem::processGone, fmt::format("process {} has ended", pid)};
}

// The path that the kernel records for `name` in `folder`, one of the /proc links to an open file; `link` labels
// the errors.
[[nodiscard]] std::expected<std::filesystem::path, CodeCheckError> linkTarget(int folder, const char* name,
                                                                              const std::string& link) {
    std::string target(PATH_MAX, '\0');
    const auto length = ::readlinkat(folder, name, target.data(), target.size());
    if (length < 0) return std::unexpected(failedCall("readlink", link, errno));
    target.resize(static_cast<std::size_t>(length));
    return std::filesystem::path(std::move(target));
}

// Ownership comes first, so that nothing of a file another user could have written is parsed as root.
[[nodiscard]] std::expected<void, CodeCheckError> checkExecutable(int fd, const std::filesystem::path& path,
                                                                  const CodeRequirement& requirement) {
    if (auto installed = checkInstalledByRoot(fd, path); !installed) return installed;
    const auto identity = readEmbeddedIdentity(fd, path);
    if (!identity) return std::unexpected(identity.error());
    return checkIdentity(path.string(), *identity, requirement);
}

// `pidfd` and `pid` name the same process, as they did when it was pinned.
[[nodiscard]] std::expected<void, CodeCheckError> checkProcess(int pidfd, pid_t pid,
                                                               const CodeRequirement& requirement) {
    const auto folderName = fmt::format("/proc/{}", pid);
    const auto link = folderName + "/exe";
    const UniqueFd folder(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int folderError = errno;
    const UniqueFd executable(folder ? ::openat(folder.get(), "exe", O_RDONLY | O_CLOEXEC) : -1);
    const int openError = errno;
    const auto path = linkTarget(folder.get(), "exe", link);
    // A pidfd turns readable once its process has ended. Read after the openings, a pidfd that is not readable
    // proves that the pid still named our process when its folder and executable were opened; what is read
    // through that folder later is of that process or of none.
    pollfd ended{pidfd, POLLIN, 0};
    const int polled = ::poll(&ended, 1, 0);
    if (polled < 0) return std::unexpected(failedCall("poll", link, errno));
    if (polled > 0) return std::unexpected(gone(pid));
    if (!folder) return std::unexpected(failedCall("open", folderName, folderError));
    if (!executable) return std::unexpected(failedCall("open", link, openError));
    if (!path) return std::unexpected(path.error());
    if (auto checked = checkExecutable(executable.get(), *path, requirement); !checked) return checked;
    if (auto loaded = checkLoadedCode(folder.get(), pid); !loaded) return loaded;
    return checkUntraced(folder.get(), pid);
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
    const auto link = fmt::format("/proc/self/fd/{}", file.get());
    const auto located = linkTarget(AT_FDCWD, link.c_str(), link);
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
