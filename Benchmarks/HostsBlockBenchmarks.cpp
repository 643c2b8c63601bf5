// Writing and removing the block in a hosts file of 200,000 lines, the size of the ad-blocking lists people
// install, against the floor of an in-kernel copy of that file with an fsync. Removal should stay within 1.25
// times the floor, and as fast after a thousand writes in one process as after none: a daemon that has run
// for weeks must not end a session more slowly than a fresh one.

#include "DaemonCore/BlockController.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Testing/TempRoot.h"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace mirelund::daemon {
namespace {

constexpr int kLines = 200'000;

// Written a piece at a time and flushed: one string of the whole file would, once freed, leave the allocator
// keeping far more memory at hand than a daemon that only ever read the file has, and hide what the daemon's own
// reads and writes cost it.
[[nodiscard]] bool writeLargeHostsFile(const std::filesystem::path& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return false;
    std::string piece = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
    bool written = true;
    for (int line = 0; written && line < kLines - 2; ++line) {
        piece += fmt::format("0.0.0.0 ads-{}.tracker.example.net\n", line);
        if (piece.size() < 60'000 && line < kLines - 3) continue;
        written = ::write(file, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
        piece.clear();
    }
    written = written && ::fsync(file) == 0;
    return ::close(file) == 0 && written;
}

[[nodiscard]] std::vector<std::string> someDomains() {
    std::vector<std::string> domains;
    for (int index = 0; index < 50; ++index) domains.push_back(fmt::format("site-{}.example.com", index));
    return domains;
}

// A hosts file of kLines lines in a temporary folder on the disk, and a controller for it that does not flush
// the name caches (that would measure the host's tools, not the write).
struct LargeHostsFile {
    platform::testing::TempRoot folder;
    std::filesystem::path path = folder / "hosts";
    BlockController blocks{.hostsFile = HostsFile(path), .flushesDNS = false, .runTool = {}, .logSink = {}};

    LargeHostsFile() {
        if (!writeLargeHostsFile(path)) std::abort();
    }
};

void check(bool succeeded, benchmark::State& state) {
    if (!succeeded) state.SkipWithError("the hosts file could not be changed");
}

// The floor: the kernel copies the file to a new one, flushed to the disk, with no byte passing through us. A copy
// left by the last run is removed first, as a rename over the hosts file frees the file it replaces.
[[nodiscard]] bool copyInKernel(const std::filesystem::path& from, const std::filesystem::path& to) {
    (void)::unlink(to.c_str());
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat info {};
    bool copied = source >= 0 && target >= 0 && ::fstat(source, &info) == 0;
    for (off_t left = info.st_size; copied && left > 0;) {
        const auto count = ::copy_file_range(source, nullptr, target, nullptr, static_cast<std::size_t>(left), 0);
        copied = count > 0;
        left -= count;
    }
    copied = copied && ::fsync(target) == 0;
    if (source >= 0) ::close(source);
    if (target >= 0) ::close(target);
    return copied;
}

void CopyHostsFileInKernel(benchmark::State& state) {
    LargeHostsFile hosts;
    const auto copy = hosts.folder / "copy";
    for (auto _ : state) check(copyInKernel(hosts.path, copy), state);
}

void WriteBlockInLargeHostsFile(benchmark::State& state) {
    LargeHostsFile hosts;
    const auto domains = someDomains();
    for (auto _ : state) {
        check(hosts.blocks.apply(domains, 3600, Uuid::random()).has_value(), state);
        state.PauseTiming();
        check(hosts.blocks.removeIfPresent().has_value(), state);
        state.ResumeTiming();
    }
}

// The argument is how many blocks this process wrote and removed before the timed removals.
void RemoveBlockFromLargeHostsFile(benchmark::State& state) {
    LargeHostsFile hosts;
    const auto domains = someDomains();
    for (std::int64_t cycle = 0; cycle < state.range(0); ++cycle)
        check(hosts.blocks.apply(domains, 3600, Uuid::random()) && hosts.blocks.removeIfPresent(), state);
    for (auto _ : state) {
        state.PauseTiming();
        check(hosts.blocks.apply(domains, 3600, Uuid::random()).has_value(), state);
        state.ResumeTiming();
        check(hosts.blocks.removeIfPresent().has_value(), state);
    }
}

// The value a `share` of the sorted values lies under: 0.5 the median, 0.25 and 0.75 the quartiles.
[[nodiscard]] double quantile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(values.size() - 1) * share);
    std::ranges::nth_element(values, at);
    return *at;
}

// Lets the disk catch up with everything written so far, so that a timed step pays for its own writes and not for
// what the step before it left for the journal to commit (the old hosts file freed by a rename, the last copy
// deleted).
void settle(const std::filesystem::path& folder, benchmark::State& state) {
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(handle >= 0 && ::syncfs(handle) == 0, state);
    if (handle >= 0) ::close(handle);
}

// Removal over its floor, in rounds on the same file with a warm cache: each round writes a block (untimed), then
// times the kernel's copy of the hosts file and the block's removal, each after the disk has settled, the copy first
// in one round and the removal first in the next, so that neither always runs in the wake of the other. "ratio" is
// the median of the rounds' ratios, which a burst of another program's work in one round does not move, and
// "ratio_q1" and "ratio_q3" its quartiles, whose distance shows how far one run can be trusted; "floor_ms" and
// "removal_ms" are the medians of the two times. A first round, which fills the caches, is not counted. The
// argument is how many blocks this process wrote and removed before.
void RemovalOverKernelCopy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::duration<double, std::milli>;
    LargeHostsFile hosts;
    const auto domains = someDomains();
    const auto copy = hosts.folder / "copy";
    for (std::int64_t cycle = 0; cycle < state.range(0); ++cycle)
        check(hosts.blocks.apply(domains, 3600, Uuid::random()) && hosts.blocks.removeIfPresent(), state);
    const auto timed = [&](auto step) {
        settle(hosts.folder.path(), state);
        const auto start = Clock::now();
        check(step(), state);
        return Milliseconds(Clock::now() - start).count();
    };
    const auto copyStep = [&] { return copyInKernel(hosts.path, copy); };
    const auto removalStep = [&] { return hosts.blocks.removeIfPresent().has_value(); };
    check(hosts.blocks.apply(domains, 3600, Uuid::random()) && copyStep() && removalStep(), state);
    std::vector<double> copies;
    std::vector<double> removals;
    std::vector<double> ratios;
    for (auto _ : state) {
        check(hosts.blocks.apply(domains, 3600, Uuid::random()).has_value(), state);
        if (ratios.size() % 2 == 0) {
            copies.push_back(timed(copyStep));
            removals.push_back(timed(removalStep));
        } else {
            removals.push_back(timed(removalStep));
            copies.push_back(timed(copyStep));
        }
        ratios.push_back(removals.back() / copies.back());
    }
    state.counters["floor_ms"] = quantile(copies, 0.5);
    state.counters["removal_ms"] = quantile(removals, 0.5);
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(std::move(ratios), 0.75);
}

BENCHMARK(CopyHostsFileInKernel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(WriteBlockInLargeHostsFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(RemoveBlockFromLargeHostsFile)
    ->Arg(0)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(50);
BENCHMARK(RemovalOverKernelCopy)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

} // namespace
} // namespace mirelund::daemon
