// A program that carries an identity and does nothing else. Given a socket path, it connects there and stays
// until the other end closes, so that a test can check it as a running peer; given nothing, it ends at once.
// After the path, "anonymous-code" has it first map anonymous memory as executable, as code smuggled into it
// would be, and "mappings <count>" split its memory into that many mappings. Like every program of ours that
// a user may run, it first closes itself to that user's debuggers.

#include "Platform/CodeSigning/NonDumpable.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (!mirelund::platform::makeNonDumpable()) return 3;
    if (argc < 2) return 0;
    if (argc > 2 && std::strcmp(argv[2], "anonymous-code") == 0 &&
        ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED) {
        return 4;
    }
    if (argc > 3 && std::strcmp(argv[2], "mappings") == 0) {
        // Every other page made readable, so that the kernel cannot merge neighbours into one mapping.
        const long count = std::strtol(argv[3], nullptr, 10);
        const long page = ::sysconf(_SC_PAGESIZE);
        auto* memory = static_cast<char*>(
            ::mmap(nullptr, static_cast<std::size_t>(2 * count * page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (memory == MAP_FAILED) return 4;
        for (long index = 0; index < count; ++index) {
            if (::mprotect(memory + 2 * index * page, static_cast<std::size_t>(page), PROT_READ) != 0) return 4;
        }
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) return 2;
    std::strcpy(address.sun_path, argv[1]);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
    char byte;
    while (::read(socket, &byte, 1) > 0) {}
    return 0;
}
