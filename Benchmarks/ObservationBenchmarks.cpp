// The cost of the application's observation and shared values.
//
// A change of one observed value read by 1,000 observers, from the write to the end of the one queue item that
// evaluates them all again, beside its floor: calling the same 1,000 bodies directly, with nothing recorded.
// And a read of a shared preference value (its own lock, the observation check) beside a plain read of a
// value under a mutex, from a thread with no observer running and from inside an observer's evaluation.

#include "Platform/Observation/Observed.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mirelund::platform {
namespace {

constexpr int kObservers = 1000;

void ObservedChangeReadByThousandObservers(benchmark::State& state) {
    testing::ManualClock clock;
    auto main = clock.makeQueue("main");
    ObservationScheduler scheduler(*main);
    Observed<int> value(0);
    long long sum = 0;
    std::vector<std::unique_ptr<Observer>> observers;
    for (int index = 0; index < kObservers; ++index) {
        observers.push_back(std::make_unique<Observer>(scheduler, [&] { sum += value.get(); }));
        observers.back()->evaluate();
    }
    int next = 0;
    for (auto _ : state) {
        value.set(++next);
        clock.runReady();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["observers"] = kObservers;
}
BENCHMARK(ObservedChangeReadByThousandObservers);

void FloorThousandBodiesCalledDirectly(benchmark::State& state) {
    int value = 0;
    long long sum = 0;
    std::vector<std::function<void()>> bodies(kObservers, [&] { sum += value; });
    for (auto _ : state) {
        ++value;
        for (auto& body : bodies) body();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(FloorThousandBodiesCalledDirectly);

const PreferenceKey<double> kSeconds{"selectedDuration", 1800.0};

struct SharedFixture {
    testing::ManualClock clock;
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    InMemoryPreferencesDomain domain;
    SharedValues values{domain, *main, Logger(std::make_shared<testing::CaptureLogSink>(), "bench", "shared")};
    Shared<double> seconds{values, kSeconds};
};

void SharedPreferenceRead(benchmark::State& state) {
    SharedFixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(fixture.seconds.get());
}
BENCHMARK(SharedPreferenceRead);

void SharedPreferenceReadInsideAnObserver(benchmark::State& state) {
    SharedFixture fixture;
    ObservationScheduler scheduler(*fixture.main);
    Observer observer(scheduler, [&] {
        for (auto _ : state) benchmark::DoNotOptimize(fixture.seconds.get());
    });
    observer.evaluate();
}
BENCHMARK(SharedPreferenceReadInsideAnObserver);

void FloorPlainReadUnderAMutex(benchmark::State& state) {
    std::mutex mutex;
    double seconds = 1800.0;
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        benchmark::DoNotOptimize(seconds);
    }
}
BENCHMARK(FloorPlainReadUnderAMutex);

} // namespace
} // namespace mirelund::platform
