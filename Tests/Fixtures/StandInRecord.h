#pragma once

// The record the application's stand-in (KeeperStandInApp.cpp) appends to at each start, and waits for it that
// end on a real event: a write to the record folder, heard through inotify, never a sleep.

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mirelund::testing {

struct StandInStart {
    pid_t pid = 0;
    std::vector<std::string> arguments;
};

// One start per line of the record, oldest first.
[[nodiscard]] inline std::vector<StandInStart> standInStarts(const std::filesystem::path& record) {
    std::vector<StandInStart> starts;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        StandInStart start;
        words >> start.pid;
        for (std::string word; words >> word;) start.arguments.push_back(word);
        starts.push_back(std::move(start));
    }
    return starts;
}

// Waits until the record holds `count` starts, or `bound` passes (a failure, not a wait); returns the starts.
[[nodiscard]] inline std::vector<StandInStart>
awaitStandInStarts(const std::filesystem::path& record, std::size_t count,
                   std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(events, record.parent_path().c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto starts = standInStarts(record);
    while (starts.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{events, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        char drained[4096];
        while (::read(events, drained, sizeof drained) > 0) {}
        starts = standInStarts(record);
    }
    ::close(events);
    return starts;
}

} // namespace mirelund::testing
