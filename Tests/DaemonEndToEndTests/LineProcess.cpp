/*
 * Starts a child over two pipes and exchanges newline-ended text with it. The constructor keeps
 * one write end and one read end; writeLine uses the first and readLine the second, holding bytes
 * past a newline in pending_ for the next call.
 */
#include "DaemonEndToEndTests/LineProcess.h"

#include "DaemonEndToEndTests/RunningDaemon.h"
#include "Platform/Process/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace mirelund::daemon::testing {

LineProcess::LineProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         std::optional<std::filesystem::path> errorLog) {
    // A child that stopped reading must fail the write, not end the test.
    platform::ignoreBrokenPipeSignal();
    int input[2];
    int output[2];
    // Close-on-exec keeps these descriptors out of the child, while the copies that dup2 puts at 0
    // and 1 lack the flag and survive the exec.
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        throw std::runtime_error("pipe2");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    if (errorLog) posix_spawn_file_actions_addopen(&actions, 2, errorLog->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's copies of the child's ends must go: a write end kept here would stop readLine
    // from seeing end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    // A constructor that throws gets no destructor call, so the remaining ends are closed here.
    if (spawned != 0) {
        pid_ = -1;
        ::close(input_);
        ::close(output_);
        throw std::runtime_error("posix_spawn " + program.string() + " failed");
    }
}

LineProcess::~LineProcess() {
    ::close(input_);
    ::close(output_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool LineProcess::writeLine(const std::string& line) {
    const auto text = line + "\n";
    // A short write counts as failure too.
    return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string LineProcess::readLine() {
    // One deadline covers the whole line, so a child trickling bytes cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
    while (!pending_.contains('\n')) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{output_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) != 1) return "failed: no line";
        char buffer[256];
        const auto got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0) return "failed: it ended";
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
    // With "ok\nne" pending, this returns "ok" and leaves "ne" to be completed by later reads.
    const auto newline = pending_.find('\n');
    auto line = pending_.substr(0, newline);
    pending_.erase(0, newline + 1);
    return line;
}

} // namespace mirelund::daemon::testing
