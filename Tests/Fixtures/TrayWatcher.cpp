// A tray's watcher on the session bus at the address given, for the demo: prints "watching" once it owns the
// watcher's name, then "registered <name> <connection>" for each item that registers, until it is ended.

#include "Fixtures/StatusNotifierWatcherOnBus.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: TrayWatcher <bus address>\n";
        return 2;
    }
    mirelund::testing::StatusNotifierWatcherOnBus watcher(argv[1]);
    if (!watcher.ready()) {
        std::cerr << "TrayWatcher: could not own org.kde.StatusNotifierWatcher on " << argv[1] << '\n';
        return 1;
    }
    std::cout << "watching" << std::endl;
    for (std::size_t shown = 0;;) {
        const auto registered = watcher.registrations(shown + 1);
        for (; shown < registered.size(); ++shown) {
            std::cout << "registered " << registered[shown].service << ' ' << registered[shown].sender << std::endl;
        }
    }
}
