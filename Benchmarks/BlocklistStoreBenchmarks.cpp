// Loading and saving the largest store of block lists the limits allow (64 lists, the most a schedule can
// block, each with 500 names of 253 characters and 64 apps with the longest identifiers and names), against
// the floor of reading the same bytes and of writing them atomically with an fsync. The store's own work on
// top of the file is the JSON codec; its figures should stay within a small multiple of the floor.

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "MirelundCore/AppValidator.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/Files/FileSystem.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/TempRoot.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace mirelund::app {
namespace {

constexpr unsigned kLists = 64;

std::string padded(std::string_view prefix, unsigned number, std::size_t length, char fill) {
    std::string text(prefix);
    text.append(std::to_string(number));
    text.resize(length, fill);
    return text;
}

// A name of the greatest length, 253 characters, in labels of at most 63.
std::string longestDomain(unsigned list, unsigned number) {
    std::string domain = padded("l" + std::to_string(list) + "d", number, DomainValidator::maxLabelLength, 'x');
    for (const char fill : {'a', 'b'}) domain.append(".").append(DomainValidator::maxLabelLength, fill);
    domain.append(".");
    domain.resize(DomainValidator::maxLength, 'c');
    return domain;
}

std::vector<Blocklist> largestLists() {
    std::vector<Blocklist> lists;
    for (unsigned l = 0; l < kLists; ++l) {
        Uuid id;
        id.bytes[15] = static_cast<unsigned char>(l);
        Blocklist list{id, padded("List ", l, 64, 'n'), {}, {}, std::nullopt, "star.fill", "cyan"};
        for (unsigned d = 0; d < DomainValidator::maxDomains; ++d) list.domains.push_back(longestDomain(l, d));
        for (unsigned a = 0; a < AppValidator::maxApps; ++a)
            list.apps.push_back(AppRule{padded("com.vendor.app", a, AppValidator::maxBundleIDLength, 'b'), "ABCDE12345",
                                        padded("App ", a, AppValidator::maxNameLength, 'p')});
        lists.push_back(std::move(list));
    }
    return lists;
}

// A folder holding the largest store, written by a store so that loading it applies nothing.
struct LargestStore {
    platform::testing::TempRoot root;
    std::filesystem::path folder = root / "support";
    std::shared_ptr<platform::testing::CaptureLogSink> log = std::make_shared<platform::testing::CaptureLogSink>();
    std::string bytes;

    LargestStore() {
        BlocklistStore store(folder, log);
        store.setLists(largestLists());
        store.update(store.lists().front()); // saves
        auto read = readWholeFile(store.fileURL());
        if (!read || !log->messages(platform::LogLevel::error).empty()) std::abort();
        bytes = std::move(*read);
    }
};

void counters(benchmark::State& state, const std::string& bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["fileBytes"] = static_cast<double>(bytes.size());
}

void LoadLargestStore(benchmark::State& state) {
    LargestStore largest;
    for (auto _ : state) {
        BlocklistStore store(largest.folder, largest.log);
        if (store.lists().size() != kLists) {
            state.SkipWithError(store.loadFailure().value_or("the lists did not load").c_str());
            break;
        }
        benchmark::DoNotOptimize(store.lists());
    }
    counters(state, largest.bytes);
}
BENCHMARK(LoadLargestStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a load: the same bytes read from the same file.
void ReadSameBytes(benchmark::State& state) {
    LargestStore largest;
    for (auto _ : state) {
        auto read = readWholeFile(largest.folder / "lists.json");
        benchmark::DoNotOptimize(read);
    }
    counters(state, largest.bytes);
}
BENCHMARK(ReadSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void SaveLargestStore(benchmark::State& state) {
    LargestStore largest;
    BlocklistStore store(largest.folder, largest.log);
    auto list = store.lists().front();
    for (auto _ : state) store.update(list);
    if (!largest.log->messages(platform::LogLevel::error).empty()) state.SkipWithError("a save failed");
    counters(state, largest.bytes);
}
BENCHMARK(SaveLargestStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a save: the same bytes written atomically, flushed, with the folder flushed after the rename.
void WriteSameBytesWithFsync(benchmark::State& state) {
    LargestStore largest;
    const auto path = largest.folder / "lists.json";
    for (auto _ : state) {
        if (!writeAtomically(path, largest.bytes) || !syncDirectory(largest.folder))
            state.SkipWithError("the write failed");
    }
    counters(state, largest.bytes);
}
BENCHMARK(WriteSameBytesWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace mirelund::app
