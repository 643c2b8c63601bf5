// A display list turned into the page's canvas commands, on its own: the step every canvas of a scene takes
// each time the scene's markup is written. Two lists: a frame's worth of small filled circles with a label and a
// symbol (the size of a busy animated drawing), and a thousand stroked curves (a drawing near its heavy end).

#include "Platform/Ui/Canvas.h"
#include "Platform/UiHtml/CanvasCommands.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace mirelund::platform::ui {
namespace {

DisplayList dotsFrame() {
    GraphicsContext g({128, 128});
    for (int i = 0; i < 40; ++i) {
        const double angle = i * 0.37;
        g.save();
        g.setOpacity(0.3 + 0.7 * (i % 5) / 5.0);
        g.fill(Path{}.arc({64 + 40 * std::cos(angle), 64 + 40 * std::sin(angle)}, 2 + i % 3, 0, 2 * std::numbers::pi),
               Color::named("accent"));
        g.restore();
    }
    g.draw("Working", {64, 120}, Font{TextStyle::caption}, HierarchicalStyle::secondary, {0.5, 1});
    g.drawSymbol("lock.fill", {{56, 56}, {16, 16}}, HierarchicalStyle::tint);
    return g.take();
}

DisplayList thousandCurves() {
    GraphicsContext g({280, 190});
    for (int i = 0; i < 1000; ++i) {
        g.stroke(Path{}.move({i % 280 * 1.0, 10}).curve({280 - i % 280 * 1.0, 180}, {40, 90}, {240, 100}),
                 LinearGradient{{{Color::named("pink"), 0}, {Color::named("indigo"), 1}}},
                 StrokeStyle{2, LineCap::round, LineJoin::round, 10, {4, 2}, 0});
    }
    return g.take();
}

void encode(benchmark::State& state, const DisplayList& list) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto commands = html::canvasCommands(list);
        bytes = commands.size();
        benchmark::DoNotOptimize(commands);
    }
    state.counters["commands"] = double(list.commands.size());
    state.counters["bytes"] = double(bytes);
}

void CanvasCommandsDotsFrame(benchmark::State& state) { encode(state, dotsFrame()); }
BENCHMARK(CanvasCommandsDotsFrame);

void CanvasCommandsThousandCurves(benchmark::State& state) { encode(state, thousandCurves()); }
BENCHMARK(CanvasCommandsThousandCurves);

} // namespace
} // namespace mirelund::platform::ui
