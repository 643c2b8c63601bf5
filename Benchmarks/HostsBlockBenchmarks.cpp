// Writing and removing the block in a hosts file of 200,000 lines, the size of the ad-blocking lists people
// install, against the floor of copying that file once with an fsync. The block write should stay within
// twice the floor.

#include "DaemonCore/BlockController.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Testing/TempRoot.h"

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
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

// The floor: read the file and write it once to a new file, flushed to the disk.
void CopyHostsFileWithFsync(benchmark::State& state) {
    LargeHostsFile hosts;
    const auto copy = hosts.folder / "copy";
    for (auto _ : state) {
        (void)std::filesystem::remove(copy);
        const auto bytes = readWholeFile(hosts.path);
        check(bytes && createExclusive(copy, 0644, Umask::ignored) && writeAndSync(copy, *bytes), state);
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

void RemoveBlockFromLargeHostsFile(benchmark::State& state) {
    LargeHostsFile hosts;
    const auto domains = someDomains();
    for (auto _ : state) {
        state.PauseTiming();
        check(hosts.blocks.apply(domains, 3600, Uuid::random()).has_value(), state);
        state.ResumeTiming();
        check(hosts.blocks.removeIfPresent().has_value(), state);
    }
}

BENCHMARK(CopyHostsFileWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteBlockInLargeHostsFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RemoveBlockFromLargeHostsFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace mirelund::daemon
