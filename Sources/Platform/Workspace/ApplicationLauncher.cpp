#include "Platform/Workspace/ApplicationLauncher.h"

#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>

extern char** environ;

namespace mirelund::platform {
namespace {

// What the two forked processes tell the launcher through the pipe: the new process's identifier, or the
// step that failed with its errno. Each record is written whole (far below the pipe's atomic size).
struct Report {
    char kind = 0; // 'p' started, 'f' fork failed, 'e' exec failed
    std::int64_t value = 0;
};

void report(int fd, char kind, std::int64_t value) {
    const Report record{kind, value};
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {}
}

// The descriptors the process reads and writes when it is started on a pipe.
constexpr int kPipeInput = 3;
constexpr int kPipeOutput = 4;

// The process's ends of the pipe pair; -1 for a launch without one.
struct ChildPipe {
    int input = -1;
    int output = -1;
};

// Only async-signal-safe calls from here on: the starter may have other threads.
[[noreturn]] void runApplication(const char* path, char* const* argv, int reportFd, ChildPipe pipe) {
    ::setsid();
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    int firstClosed = 3;
    if (pipe.input >= 0) {
        // Each moved above 3 and 4 first, so that no descriptor is overwritten before it has moved; dup2 leaves
        // the copies at 3 and 4 open across the exec.
        reportFd = ::fcntl(reportFd, F_DUPFD_CLOEXEC, kPipeOutput + 1);
        const int input = ::fcntl(pipe.input, F_DUPFD_CLOEXEC, kPipeOutput + 1);
        const int output = ::fcntl(pipe.output, F_DUPFD_CLOEXEC, kPipeOutput + 1);
        if (reportFd < 0 || input < 0 || output < 0 || ::dup2(input, kPipeInput) < 0 ||
            ::dup2(output, kPipeOutput) < 0) {
            report(reportFd, 'd', errno);
            ::_exit(127);
        }
        firstClosed = kPipeOutput + 1;
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int stream = 0; stream < 3; ++stream) ::dup2(null, stream);
        if (null > 2) ::close(null);
    }
    // Every other descriptor closes at exec; the report pipe stays open until then to carry a failure.
    ::syscall(SYS_close_range, static_cast<unsigned>(firstClosed), ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, environ);
    report(reportFd, 'e', errno);
    ::_exit(127);
}

// Starts the process, on `pipe` when one is given, and returns its identifier once it has executed.
[[nodiscard]] std::expected<pid_t, LaunchError>
startDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments, ChildPipe pipe) {
    const std::string path = executable.string();
    auto failure = [&](const char* call, int code) { return std::unexpected(LaunchError{call, path, code}); };
    // Built before the fork: the children may not allocate.
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return failure("pipe2", errno);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    // Two forks, so that the application is reparented at once and the starter never holds a zombie of it.
    const pid_t middle = ::fork();
    if (middle < 0) return failure("fork", errno);
    if (middle == 0) {
        const pid_t application = ::fork();
        if (application == 0) runApplication(path.c_str(), argv.data(), writeEnd.get(), pipe);
        report(writeEnd.get(), application < 0 ? 'f' : 'p', application < 0 ? errno : application);
        ::_exit(0);
    }
    writeEnd.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    // The pipe ends once the middle process has gone and the application has executed or failed to.
    std::optional<pid_t> started;
    std::optional<LaunchError> failed;
    Report record;
    std::size_t filled = 0;
    for (;;) {
        const auto count = ::read(readEnd.get(), reinterpret_cast<char*>(&record) + filled, sizeof record - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
        if (filled < sizeof record) continue;
        filled = 0;
        if (record.kind == 'p') started = static_cast<pid_t>(record.value);
        if (record.kind == 'f') failed = LaunchError{"fork", path, static_cast<int>(record.value)};
        if (record.kind == 'd') failed = LaunchError{"dup2", path, static_cast<int>(record.value)};
        if (record.kind == 'e') failed = LaunchError{"execve", path, static_cast<int>(record.value)};
    }
    if (failed) return std::unexpected(*failed);
    if (!started) return failure("fork", ECHILD);
    return *started;
}

} // namespace

std::string LaunchError::describe() const { return fmt::format("{} {}: {}", call, subject, std::strerror(code)); }

void ApplicationLauncher::launchOnPipe(const std::filesystem::path& executable, std::vector<std::string>,
                                       PipedLaunchCompletion completion) {
    completion(std::unexpected(LaunchError{"launchOnPipe", executable.string(), ENOTSUP}));
}

DetachedLauncher::DetachedLauncher(std::unique_ptr<SerialQueue> queue) : queue_(std::move(queue)) {}

void DetachedLauncher::launch(const std::filesystem::path& executable, std::vector<std::string> arguments,
                              LaunchCompletion completion) {
    queue_->post([executable, arguments = std::move(arguments), completion = std::move(completion)]() mutable {
        completion(launchNow(executable, arguments));
    });
}

void DetachedLauncher::launchOnPipe(const std::filesystem::path& executable, std::vector<std::string> arguments,
                                    PipedLaunchCompletion completion) {
    queue_->post([executable, arguments = std::move(arguments), completion = std::move(completion)]() mutable {
        completion(launchOnPipeNow(executable, arguments));
    });
}

std::expected<pid_t, LaunchError> DetachedLauncher::launchNow(const std::filesystem::path& executable,
                                                              const std::vector<std::string>& arguments) {
    return startDetached(executable, arguments, {});
}

std::expected<PipedProcess, LaunchError> DetachedLauncher::launchOnPipeNow(const std::filesystem::path& executable,
                                                                           const std::vector<std::string>& arguments) {
    const auto failure = [&](int code) { return std::unexpected(LaunchError{"pipe2", executable.string(), code}); };
    int toProcess[2];
    int fromProcess[2];
    if (::pipe2(toProcess, O_CLOEXEC) != 0) return failure(errno);
    PipedProcess process{.input = UniqueFd(toProcess[1])};
    const UniqueFd processInput(toProcess[0]);
    if (::pipe2(fromProcess, O_CLOEXEC) != 0) return failure(errno);
    process.output = UniqueFd(fromProcess[0]);
    const UniqueFd processOutput(fromProcess[1]);
    auto started = startDetached(executable, arguments, {processInput.get(), processOutput.get()});
    if (!started) return std::unexpected(std::move(started.error()));
    process.pid = *started;
    return process;
}

} // namespace mirelund::platform
