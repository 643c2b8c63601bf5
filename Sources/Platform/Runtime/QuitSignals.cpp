/*
 * Turns SIGTERM and SIGINT into reads on a signalfd: block() masks them so they stay pending, then
 * listen() has a queue drain them and call `quit`.
 */
#include "Platform/Runtime/QuitSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirelund::platform {

std::expected<QuitSignals, std::string> QuitSignals::block() {
    sigset_t quitting;
    ::sigemptyset(&quitting);
    ::sigaddset(&quitting, SIGTERM);
    ::sigaddset(&quitting, SIGINT);
    if (::pthread_sigmask(SIG_BLOCK, &quitting, nullptr) != 0) return std::unexpected("pthread_sigmask failed");
    // Non-blocking, so the drain loop in listen() ends with EAGAIN once no signal is left, instead
    // of stalling the queue.
    UniqueFd descriptor(::signalfd(-1, &quitting, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!descriptor) return std::unexpected(std::string("signalfd: ") + std::strerror(errno));
    return QuitSignals(std::move(descriptor));
}

std::expected<void, std::string> QuitSignals::listen(SerialQueue& main, std::function<void()> quit) {
    const int fd = descriptor_.get();
    auto watching = main.watchReadable(fd, [fd, quit = std::move(quit)] {
        signalfd_siginfo received{};
        bool any = false;
        while (::read(fd, &received, sizeof received) == static_cast<ssize_t>(sizeof received)) any = true;
        // SIGINT and SIGTERM pending together are drained in one run and give one call.
        if (any) quit();
    });
    if (!watching) return std::unexpected(watching.error().describe());
    watch_ = std::move(*watching);
    return {};
}

} // namespace mirelund::platform
