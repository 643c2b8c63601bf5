// Starts a program the way a service manager with socket units does: binds a listening socket at each path,
// hands them over as descriptors 3, 4, … with LISTEN_FDS and LISTEN_PID, and executes the program in its own
// process. Prints "bound <path> <inode>" for each socket first, so a test can tell whether the program served
// on the very sockets it was handed.
//
//   SocketActivator own|forged-pid|file-first <socket path>... <program>
//
// "forged-pid" names another process in LISTEN_PID; "file-first" hands a regular file over in place of the
// first socket, which stays bound and listening where a second start would find it.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr int kStaging = 100;

int fail(const char* what, const std::string& subject) {
    std::fprintf(stderr, "SocketActivator: %s %s: %s\n", what, subject.c_str(), std::strerror(errno));
    return 71;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: SocketActivator own|forged-pid|file-first <socket>... <program>\n");
        return 64;
    }
    const std::string_view how = argv[1];
    const int sockets = argc - 3;
    for (int i = 0; i < sockets; ++i) {
        const std::filesystem::path path = argv[2 + i];
        std::filesystem::create_directories(path.parent_path());
        ::unlink(path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{.sun_family = AF_UNIX};
        path.native().copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail("bind", path);
        ::chmod(path.c_str(), 0666);
        if (::listen(fd, SOMAXCONN) != 0) return fail("listen", path);
        struct stat status {};
        ::lstat(path.c_str(), &status);
        std::printf("bound %s %llu\n", path.c_str(), static_cast<unsigned long long>(status.st_ino));
        // Kept clear of 3, 4, … until every socket is made. In "file-first" the socket stays open, unhanded,
        // so that its file is not a stale one.
        if (::fcntl(fd, F_DUPFD, kStaging + i) != kStaging + i) return fail("fcntl", path);
        ::close(fd);
    }
    for (int i = 0; i < sockets; ++i) {
        const int handed = how == "file-first" && i == 0 ? ::open("/dev/null", O_RDONLY) : kStaging + i;
        if (::dup2(handed, 3 + i) < 0) return fail("dup2", argv[2 + i]);
    }
    std::fflush(stdout);
    const auto pid = static_cast<long>(::getpid()) + (how == "forged-pid" ? 1 : 0);
    ::setenv("LISTEN_PID", std::to_string(pid).c_str(), 1);
    ::setenv("LISTEN_FDS", std::to_string(sockets).c_str(), 1);
    ::execv(argv[argc - 1], argv + argc - 1);
    return fail("execv", argv[argc - 1]);
}
