// The view host on the fixture scene (some two hundred nodes over two observed models): one change of the
// minutes, from the write to the end of the commit it causes (one body evaluated again), beside its floor,
// the same scene expanded from nothing (every body evaluated); and a change of the selection (three bodies).

#include "HostedFixtureScene.h"

#include <benchmark/benchmark.h>

namespace mirelund::platform::ui {
namespace {

void UiSceneReevaluateAfterMinutesChange(benchmark::State& state) {
    HostedFixtureScene scene;
    int minutes = 25;
    std::size_t before = scene.host->evaluationCount();
    for (auto _ : state) {
        scene.models.timer.setMinutes(++minutes);
        scene.clock.runReady();
    }
    state.counters["nodes"] = double(ui::testing::nodeCount(scene.host->tree()));
    state.counters["bodies"] = double(scene.host->evaluationCount() - before) / double(state.iterations());
}
BENCHMARK(UiSceneReevaluateAfterMinutesChange);

void UiSceneReevaluateAfterSelectionChange(benchmark::State& state) {
    HostedFixtureScene scene;
    int next = 0;
    std::size_t before = scene.host->evaluationCount();
    for (auto _ : state) {
        scene.models.lists.select("List " + std::to_string(1 + next++ % 24));
        scene.clock.runReady();
    }
    state.counters["bodies"] = double(scene.host->evaluationCount() - before) / double(state.iterations());
}
BENCHMARK(UiSceneReevaluateAfterSelectionChange);

void FloorUiSceneExpandedFromNothing(benchmark::State& state) {
    HostedFixtureScene scene;
    for (auto _ : state) {
        auto host = scene.makeHost();
        host->start();
        benchmark::DoNotOptimize(host->tree());
    }
}
BENCHMARK(FloorUiSceneExpandedFromNothing);

} // namespace
} // namespace mirelund::platform::ui
