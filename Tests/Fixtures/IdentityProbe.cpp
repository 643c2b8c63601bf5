// A program that carries an identity and does nothing else. Given a socket path, it connects there and stays
// until the other end closes, so that a test can check it as a running peer; given nothing, it ends at once.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) return 2;
    std::strcpy(address.sun_path, argv[1]);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
    char byte;
    while (::read(socket, &byte, 1) > 0) {
    }
    return 0;
}
