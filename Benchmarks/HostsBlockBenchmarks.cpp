// Writing and removing the block in a hosts file of 200,000 lines, the size of the ad-blocking lists people
// install, against the floor of an in-kernel copy of that file with an fsync. Removal should stay within 1.5
// times the floor, and as fast after a thousand writes in one process as after none: a daemon that has run
// for weeks must not end a session more slowly than a fresh one.

#include "DaemonCore/BlockController.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Testing/TempRoot.h"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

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

[[nodiscard]] std::string largeHostsFile() {
    std::string text = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
    for (int line = 0; line < kLines - 2; ++line) text += fmt::format("0.0.0.0 ads-{}.tracker.example.net\n", line);
    return text;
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
        if (!createExclusive(path, 0644, Umask::ignored) || !writeAndSync(path, largeHostsFile())) std::abort();
    }
};

void check(bool succeeded, benchmark::State& state) {
    if (!succeeded) state.SkipWithError("the hosts file could not be changed");
}

// The floor: the kernel copies the file to a new one, flushed to the disk, with no byte passing through us.
void CopyHostsFileInKernel(benchmark::State& state) {
    LargeHostsFile hosts;
    const auto copy = hosts.folder / "copy";
    for (auto _ : state) {
        (void)std::filesystem::remove(copy);
        const int from = ::open(hosts.path.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        struct stat info {};
        bool copied = from >= 0 && to >= 0 && ::fstat(from, &info) == 0;
        for (off_t left = info.st_size; copied && left > 0;) {
            const auto count = ::copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(left), 0);
            copied = count > 0;
            left -= count;
        }
        copied = copied && ::fsync(to) == 0;
        if (from >= 0) ::close(from);
        if (to >= 0) ::close(to);
        check(copied, state);
    }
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

BENCHMARK(CopyHostsFileInKernel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(WriteBlockInLargeHostsFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(RemoveBlockFromLargeHostsFile)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace
} // namespace mirelund::daemon
