// The fixture scene (some two hundred nodes) rendered to the page's markup, as the web host does after each
// commit; and the whole page around it, as served on first load.

#include "HostedFixtureScene.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <benchmark/benchmark.h>

namespace mirelund::platform::ui {
namespace {

void UiHtmlRenderFixtureScene(benchmark::State& state) {
    HostedFixtureScene scene;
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
    HostedFixtureScene scene;
    const html::RenderInputs inputs{&scene.host->tree(), scene.host->presentations(), {}};
    for (auto _ : state) {
        auto page = html::renderPage({"Mirelund", ColorScheme::light, html::renderScene(inputs), {"page.js"}});
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(UiHtmlRenderFixturePage);

} // namespace
} // namespace mirelund::platform::ui
