// The view host on the fixture scene (some two hundred nodes over two observed models): one change of the
// minutes, from the write to the end of the commit it causes (one body evaluated again), beside its floor,
// the same scene expanded from nothing (every body evaluated); and a change of the selection (three bodies).

#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/ViewHost.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace mirelund::platform::ui {
namespace {

struct Scene {
    platform::testing::ManualClock clock;
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    TaskQueue tasks{*main};
    ui::testing::FixtureModels models{tasks};
    std::unique_ptr<ViewHost> host;

    Scene() {
        models.lists.setNames(ui::testing::fixtureListNames(24));
        host = makeHost();
        host->start();
        clock.runReady();
    }
    std::unique_ptr<ViewHost> makeHost() {
        return std::make_unique<ViewHost>(*main, tasks, ViewHost::Clock{[this] { return clock.now(); }},
                                          Logger(std::make_shared<platform::testing::CaptureLogSink>(), "ui", "bench"),
                                          EnvironmentValues{}, ui::testing::fixtureScene(models));
    }
};

void UiSceneReevaluateAfterMinutesChange(benchmark::State& state) {
    Scene scene;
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
    Scene scene;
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
    Scene scene;
    for (auto _ : state) {
        auto host = scene.makeHost();
        host->start();
        benchmark::DoNotOptimize(host->tree());
    }
}
BENCHMARK(FloorUiSceneExpandedFromNothing);

} // namespace
} // namespace mirelund::platform::ui
