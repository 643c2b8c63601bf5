#include "Platform/Workspace/ProcessExitSource.h"

#include "Platform/Runtime/UniqueFd.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

namespace mirelund::platform {
namespace {

// Keeps the pidfd open for as long as the watch on it is armed.
class ExitWatch final : public Disarmable {
public:
    ExitWatch(UniqueFd pidfd, Cancellable watch) : pidfd_(std::move(pidfd)), watch_(std::move(watch)) {}
    void disarm() noexcept override { watch_.cancel(); }

private:
    UniqueFd pidfd_;
    Cancellable watch_;
};

} // namespace

std::expected<Cancellable, WatchError> watchProcessExit(SerialQueue& queue, pid_t pid, Work onExit) {
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) return std::unexpected(WatchError{"pidfd_open", errno});
    // A pidfd stays readable once its process has ended, so the handler is let through once only.
    auto handler = std::make_shared<Work>(std::move(onExit));
    auto watch = queue.watchReadable(pidfd.get(), [handler] {
        if (auto work = std::exchange(*handler, nullptr)) work();
    });
    if (!watch) return std::unexpected(watch.error());
    return Cancellable(std::make_shared<ExitWatch>(std::move(pidfd), std::move(*watch)));
}

bool processExists(pid_t pid) {
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace mirelund::platform
