// Stands in for the application where the keeper is tested: the build gives it the application's identity. It
// appends one line to the file named by MIRELUND_STAND_IN_RECORD, its process identifier and its arguments
// separated by spaces, and then runs until a signal ends it, as the application runs until it quits.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("MIRELUND_STAND_IN_RECORD")) {
        std::string line = std::to_string(::getpid());
        for (int index = 1; index < argc; ++index) line += std::string(" ") + argv[index];
        line += '\n';
        const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    for (;;) ::pause();
}
