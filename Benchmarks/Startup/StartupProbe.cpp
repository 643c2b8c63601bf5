// Starts a program and times it from exec to the moment its Unix socket accepts a connection, then reads its
// resident memory once it has settled. Prints "<milliseconds> <VmRSS kB> <threads> <CPU milliseconds>" and
// ends the program. The CPU time is all its threads' until it accepted, which a busy machine stretches less
// than the wall time.
//
//   StartupProbe <socket> <settle-ms> <program> [arguments...]

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

double nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool accepts(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::to_string(std::strtol(line.c_str() + field.size() + 1, nullptr, 10));
    }
    return "?";
}

// Nanoseconds on the CPU of every thread of `pid`, from the scheduler's own account.
double cpuMs(pid_t pid) {
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu) total += onCpu;
    }
    return total / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <socket> <settle-ms> <program> [arguments...]\n", argv[0]);
        return 2;
    }
    const char* socketPath = argv[1];
    const long settleMs = std::strtol(argv[2], nullptr, 10);
    const double started = nowMs();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[3], argv + 3);
        ::_exit(127);
    }
    double accepted = -1;
    double spent = 0;
    while (nowMs() - started < 5000) {
        if (accepts(socketPath)) {
            accepted = nowMs();
            spent = cpuMs(child);
            break;
        }
        if (::waitpid(child, nullptr, WNOHANG) == child) break;
    }
    if (accepted < 0) {
        ::kill(child, SIGKILL);
        std::fprintf(stderr, "%s never accepted on %s\n", argv[3], socketPath);
        return 1;
    }
    const timespec settle{settleMs / 1000, (settleMs % 1000) * 1000000};
    ::nanosleep(&settle, nullptr);
    std::printf("%.2f %s %s %.2f\n", accepted - started, statusField(child, "VmRSS").c_str(),
                statusField(child, "Threads").c_str(), spent);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}
