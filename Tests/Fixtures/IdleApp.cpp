// An app that does nothing until it is killed, so that a test can name a running process by its identity.

#include <unistd.h>

int main() {
    for (;;) ::pause();
}
