#include "Platform/Services/SocketActivatedStart.h"

#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

namespace mirelund::platform {
namespace {

constexpr std::string_view kPidVariable = "LISTEN_PID=";
// Room for the digits of any process number.
constexpr std::size_t kPidDigits = 20;

// The steps of the child, as its report on the failure pipe names them.
constexpr std::array<const char*, 3> kChildSteps = {"dup2", "close_range", "execve"};

struct ChildFailure {
    int step = 0;
    int error = 0;
};

[[nodiscard]] bool isListenVariable(std::string_view entry) {
    return entry.starts_with("LISTEN_PID=") || entry.starts_with("LISTEN_FDS=") || entry.starts_with("LISTEN_FDNAMES=");
}

[[nodiscard]] std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& string : strings) pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
}

// `number` in decimal at `out`, ended by a NUL. Safe between fork and exec.
void writeDecimal(pid_t number, char* out) {
    char digits[kPidDigits];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && count < kPidDigits);
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
}

// In the child after the fork: only calls that are safe there, since another thread of the parent may have held
// any lock at that moment.
[[noreturn]] void runChild(const std::filesystem::path& program, char* const* argv, char* const* envp, char* pidDigits,
                           std::span<const UniqueFd> copies, int firstFree, int failures) {
    const auto fail = [failures](int step) {
        const ChildFailure failure{step, errno};
        (void)!::write(failures, &failure, sizeof failure);
        ::_exit(127);
    };
    if (pidDigits != nullptr) writeDecimal(::getpid(), pidDigits);
    // Each copy sits above every target, so this overwrites nothing still to be moved, and the moved descriptor
    // is inheritable.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (::dup2(copies[i].get(), 3 + static_cast<int>(i)) < 0) fail(0);
    }
    // Also whatever a library opened without close-on-exec: it would live on in the program, which knows nothing
    // of it.
    if (::close_range(static_cast<unsigned>(firstFree), ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail(1);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv, envp);
    fail(2);
    ::_exit(127);
}

} // namespace

std::expected<pid_t, ProcessError> startSocketActivated(const std::filesystem::path& program,
                                                        std::vector<std::string> arguments,
                                                        std::vector<std::string> environment,
                                                        std::span<const int> sockets, std::span<const int> after) {
    const auto failure = [&](std::string call, int code) {
        return std::unexpected(ProcessError{std::move(call), program.string(), code});
    };
    const int firstFree = 3 + static_cast<int>(sockets.size() + after.size());
    std::vector<UniqueFd> copies;
    for (const auto handed : {sockets, after}) {
        for (const int fd : handed) {
            UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, firstFree));
            if (!copy) return failure("fcntl", errno);
            copies.push_back(std::move(copy));
        }
    }
    std::erase_if(environment, isListenVariable);
    if (!sockets.empty()) {
        environment.push_back(fmt::format("LISTEN_FDS={}", sockets.size()));
        environment.push_back(std::string(kPidVariable) + std::string(kPidDigits + 1, '\0'));
    }
    // The child's own number is known only in the child, which writes it into its copy of this entry.
    char* pidDigits = sockets.empty() ? nullptr : environment.back().data() + kPidVariable.size();
    auto argv = pointersTo(arguments);
    auto envp = pointersTo(environment);

    // The child reports on this pipe what it could not do; the pipe closes unread once the program runs.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return failure("pipe2", errno);
    const UniqueFd reports(ends[0]);
    UniqueFd reporting(::fcntl(ends[1], F_DUPFD_CLOEXEC, firstFree));
    const int moved = errno;
    ::close(ends[1]);
    if (!reporting) return failure("fcntl", moved);

    const pid_t child = ::fork();
    if (child < 0) return failure("fork", errno);
    if (child == 0) runChild(program, argv.data(), envp.data(), pidDigits, copies, firstFree, reporting.get());
    reporting.reset();
    ChildFailure report;
    ssize_t got = 0;
    while ((got = ::read(reports.get(), &report, sizeof report)) < 0 && errno == EINTR) {}
    if (got != sizeof report) return child;
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    return failure(kChildSteps.at(static_cast<std::size_t>(report.step)), report.error);
}

} // namespace mirelund::platform
