// One frame of the working orb, as the live page gets it: the host draws the next frame (39 dots from the
// geometry, recorded on the canvas) and the renderer turns the scene into the page's markup. The geometry
// alone is measured too, as it runs once per frame of every orb on screen.

#include "DesignSystem/WorkingOrb.h"
#include "DesignSystem/WorkingOrbGeometry.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace mirelund::design {
namespace {

using namespace platform::ui;

void WorkingOrbGeometryDots(benchmark::State& state) {
    double t = 0;
    for (auto _ : state) {
        auto dots = WorkingOrbGeometry::dots(t, 20, WorkingOrbGeometry::orbPreset);
        benchmark::DoNotOptimize(dots);
        t += 3.9 / 60;
    }
}
BENCHMARK(WorkingOrbGeometryDots);

struct HostedOrb {
    platform::testing::ManualClock clock;
    std::unique_ptr<platform::SerialQueue> main = clock.makeQueue("main");
    platform::TaskQueue tasks{*main};
    ViewHost host{*main,
                  tasks,
                  ViewHost::Clock{[this] { return clock.now(); }},
                  platform::Logger(std::make_shared<platform::testing::CaptureLogSink>(), "ui", "bench"),
                  EnvironmentValues{},
                  workingOrb(64)};

    HostedOrb() {
        host.start();
        clock.runReady();
    }
    void nextFrame() { clock.advance(ViewHost::Clock{}.frameInterval); }
};

void WorkingOrbFrameDrawn(benchmark::State& state) {
    HostedOrb orb;
    for (auto _ : state) orb.nextFrame();
    state.counters["commits"] = double(orb.host.commitCount());
}
BENCHMARK(WorkingOrbFrameDrawn);

void WorkingOrbFrameDrawnAndRendered(benchmark::State& state) {
    HostedOrb orb;
    std::size_t bytes = 0;
    for (auto _ : state) {
        orb.nextFrame();
        auto markup = html::renderScene({&orb.host.tree(), orb.host.presentations(), {}});
        bytes = markup.size();
        benchmark::DoNotOptimize(markup);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(WorkingOrbFrameDrawnAndRendered);

} // namespace
} // namespace mirelund::design
