// The crowd of network.sh: a machine's other programs, each holding its open sockets.
//
//   SocketHolders <processes> <sockets>
//       starts <processes> processes that each open <sockets> UDP sockets and wait; prints "ready" once every one
//       holds its sockets, and ends them all when it ends (each goes with its parent).
//
// Exits 1 at the first process or socket that cannot be made, naming the call.

#include <sys/prctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* call) {
    std::fprintf(stderr, "SocketHolders: %s: %s\n", call, std::strerror(errno));
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <processes> <sockets>\n", argv[0]);
        return 2;
    }
    const int processes = std::atoi(argv[1]);
    const int sockets = std::atoi(argv[2]);
    int ready[2];
    if (::pipe(ready) != 0) fail("pipe");
    const pid_t parent = ::getpid();
    for (int index = 0; index < processes; ++index) {
        const pid_t child = ::fork();
        if (child < 0) fail("fork");
        if (child > 0) continue;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        for (int socket = 0; socket < sockets; ++socket)
            if (::socket(AF_INET, SOCK_DGRAM, 0) < 0) fail("socket");
        const char one = 1;
        if (::write(ready[1], &one, 1) != 1) fail("write");
        for (;;) ::pause();
    }
    ::close(ready[1]);
    for (int held = 0; held < processes;) {
        char some[256];
        const auto got = ::read(ready[0], some, sizeof some);
        if (got <= 0) fail("read");
        held += static_cast<int>(got);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
