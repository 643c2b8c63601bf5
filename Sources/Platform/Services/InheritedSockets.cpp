/*
 * Takes over listening sockets passed in by number and hands them out by path. The environment's
 * values are copied, removed and given to `adopt`, which tests each descriptor in the announced
 * range and keeps those that pass. Callers then ask for a path and receive a duplicate, while the
 * original stays held here.
 */
#include "Platform/Services/InheritedSockets.h"

#include "Platform/Text/WholeNumber.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace mirelund::platform {
namespace {

// Far more than the daemon's two; a larger count is not a service manager's.
constexpr int kMaxDescriptors = 16;

// A count or a process number as the variables give it: whole, positive, nothing around it.
[[nodiscard]] std::optional<long> positiveNumber(const char* text) {
    if (text == nullptr) return std::nullopt;
    const auto value = wholeNumber<long>(text);
    return value && *value > 0 ? value : std::nullopt;
}

// Gives -1 on failure, which equals none of the values the caller compares with.
[[nodiscard]] int socketOption(int fd, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

// The path a listening Unix stream socket is bound to; nothing for any other descriptor.
[[nodiscard]] std::optional<std::string> listeningPath(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
    if (socketOption(fd, SO_DOMAIN) != AF_UNIX || socketOption(fd, SO_TYPE) != SOCK_STREAM ||
        socketOption(fd, SO_ACCEPTCONN) != 1) {
        return std::nullopt;
    }
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    // The returned length shows how much of the address is real: an unnamed socket reports only
    // the family, leaving zero path bytes.
    const auto pathBytes = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    // An abstract or unnamed socket has no file for the clients to find.
    if (pathBytes == 0 || address.sun_path[0] != '/') return std::nullopt;
    // The path need not end in a null within the reported length, so the search for one is
    // bounded.
    return std::string(address.sun_path, ::strnlen(address.sun_path, pathBytes));
}

} // namespace

// Wrong or missing variables give an empty object, not an error. With a count of 2 and a first
// descriptor of 3, descriptors 3 and 4 are examined.
InheritedSockets InheritedSockets::adopt(Variables variables, pid_t self, int firstDescriptor) {
    InheritedSockets sockets;
    const auto pid = positiveNumber(variables.listenPid);
    const auto count = positiveNumber(variables.listenFds);
    if (!pid || *pid != self || !count || *count > kMaxDescriptors) return sockets;
    for (int fd = firstDescriptor; fd < firstDescriptor + *count; ++fd) {
        const auto path = listeningPath(fd);
        // The first socket for a path wins; a later one with the same path is skipped and stays
        // open, unowned.
        if (!path || std::ranges::any_of(sockets.held_, [&](const Held& held) { return held.path == *path; })) {
            continue;
        }
        // Existing flags are read first so that adding `O_NONBLOCK` keeps them.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            continue;
        }
        // From here the object owns the descriptor and closes it when destroyed.
        sockets.held_.push_back({*path, UniqueFd(fd)});
    }
    return sockets;
}

InheritedSockets InheritedSockets::fromEnvironment() {
    // Copied before they are removed: unsetenv frees the strings.
    const auto copy = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    };
    const auto listenPid = copy("LISTEN_PID");
    const auto listenFds = copy("LISTEN_FDS");
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    // The pointers lead into the local copies, which outlive the call; `adopt` keeps neither.
    return adopt({listenPid ? listenPid->c_str() : nullptr, listenFds ? listenFds->c_str() : nullptr}, ::getpid(), 3);
}

UniqueFd InheritedSockets::take(const std::filesystem::path& path) {
    // Compares the text exactly: another spelling of the same path finds nothing.
    const auto found = std::ranges::find_if(held_, [&](const Held& held) { return held.path == path.native(); });
    if (found == held_.end() || found->taken) return UniqueFd();
    found->taken = true;
    // The duplicate shares the socket and its non-blocking mode, but close-on-exec belongs to each
    // descriptor and must be set again. The 3 keeps it clear of standard input, output and error.
    return UniqueFd(::fcntl(found->descriptor.get(), F_DUPFD_CLOEXEC, 3));
}

// The descriptors listed are borrowed: closing one would pull it from under this object.
std::vector<InheritedSockets::Adopted> InheritedSockets::adopted() const {
    std::vector<Adopted> adopted;
    for (const auto& held : held_) adopted.push_back({held.path, held.descriptor.get()});
    return adopted;
}

} // namespace mirelund::platform
