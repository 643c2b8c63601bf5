// The fixture scene (some two hundred nodes) rendered to the page's markup, as the web host does after each
// commit; and the whole page around it, as served on first load.

#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace mirelund::platform::ui {
namespace {

struct HtmlScene {
    platform::testing::ManualClock clock;
    std::unique_ptr<SerialQueue> main = clock.makeQueue("main");
    TaskQueue tasks{*main};
    ui::testing::FixtureModels models{tasks};
    std::unique_ptr<ViewHost> host;

    HtmlScene() {
        models.lists.setNames(ui::testing::fixtureListNames(24));
        host = std::make_unique<ViewHost>(*main, tasks, ViewHost::Clock{[this] { return clock.now(); }},
                                          Logger(std::make_shared<platform::testing::CaptureLogSink>(), "ui", "bench"),
                                          EnvironmentValues{}, ui::testing::fixtureScene(models));
        host->start();
        clock.runReady();
    }
};

void UiHtmlRenderFixtureScene(benchmark::State& state) {
    HtmlScene scene;
    const html::RenderInputs inputs{&scene.host->tree(), scene.host->presentations(), {}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto markup = html::renderScene(inputs);
        bytes = markup.size();
        benchmark::DoNotOptimize(markup);
    }
    state.counters["nodes"] = double(ui::testing::nodeCount(scene.host->tree()));
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(UiHtmlRenderFixtureScene);

void UiHtmlRenderFixturePage(benchmark::State& state) {
    HtmlScene scene;
    const html::RenderInputs inputs{&scene.host->tree(), scene.host->presentations(), {}};
    for (auto _ : state) {
        auto page = html::renderPage({"Mirelund", ColorScheme::light, html::renderScene(inputs), {"page.js"}});
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(UiHtmlRenderFixturePage);

} // namespace
} // namespace mirelund::platform::ui
