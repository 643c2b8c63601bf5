// A stand-in for Chromium started on its DevTools pipe: it reads its descriptor 3 until the starter closes the
// other end, and then ends, as the browser does.

#include <unistd.h>

#include <cerrno>

int main() {
    char buffer[512];
    for (;;) {
        const auto count = ::read(3, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return count == 0 ? 0 : 1;
    }
}
