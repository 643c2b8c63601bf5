// One frame of each tour drawing as the page gets it: the display list recorded by the pen at the tour card's
// drawing size, and that list written as the canvas's markup by the HTML renderer; each half alone beside the
// whole. Then one frame of the tour card's entrance through the host: the commit at a moment of the arrow's
// growth (the card re-expanded and its canvas recorded) and the scene's markup.

#include "DesignSystem/TourCard.h"
#include "DesignSystem/TourDrawingView.h"
#include "Platform/Ui/Testing/UiHarness.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <benchmark/benchmark.h>

namespace mirelund::design {
namespace {

using namespace platform::ui;

std::shared_ptr<const platform::TextMeasure> benchmarkFonts() {
    auto fonts = platform::TextMeasure::open(MIRELUND_PAGE_FONTS);
    return fonts ? *fonts : nullptr;
}

const TourDrawing& benchmarkDrawing(std::int64_t index) {
    static const TourDrawing drawings[] = {
        TourDrawing::loginItem("Open at Login", true),
        TourDrawing::apps("Apps", "Websites", {"Mail", "Chat", "News"}, "Waiting for approval"),
        TourDrawing::window({"Now", "Lists", "Schedules"}, "Settings", "24:59", "Reading, Social", "Mornings",
                            "9:00 – 11:00"),
        TourDrawing::widget("Reading, Social and News", "Start", "Block for 1 hour?", "Nothing ends it early",
                            "Start the block"),
    };
    return drawings[index];
}

// The tour card's drawing area: 380 × 340 inset by 14, fitted at 280 : 190.
constexpr Size kCardDrawing{352, 352 * 190.0 / 280};

DisplayList recordFrame(const TourDrawing& drawing, const platform::TextMeasure* fonts, double drawn) {
    GraphicsContext g(kCardDrawing);
    renderTourDrawing(g, kCardDrawing, drawing, drawn, 1, ColorScheme::light, fonts);
    return g.take();
}

std::string renderCanvas(DisplayList list) {
    Node node = canvas({});
    node.as<Canvas>()->recorded = std::make_shared<const DisplayList>(std::move(list));
    return html::renderScene({&node, {}, {}});
}

void TourDrawingFrame(benchmark::State& state) {
    const auto fonts = benchmarkFonts();
    const TourDrawing& drawing = benchmarkDrawing(state.range(0));
    double drawn = 0;
    std::size_t commands = 0, bytes = 0;
    for (auto _ : state) {
        drawn = drawn >= 1 ? 0 : drawn + 0.01; // each frame another point of the arrow's growth
        DisplayList list = recordFrame(drawing, fonts.get(), drawn);
        commands = list.commands.size();
        std::string markup = renderCanvas(std::move(list));
        bytes = markup.size();
        benchmark::DoNotOptimize(markup);
    }
    state.counters["commands"] = double(commands);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(TourDrawingFrame)->DenseRange(0, 3)->ArgName("drawing");

void FloorTourDrawingRecordedOnly(benchmark::State& state) {
    const auto fonts = benchmarkFonts();
    const TourDrawing& drawing = benchmarkDrawing(state.range(0));
    double drawn = 0;
    for (auto _ : state) {
        drawn = drawn >= 1 ? 0 : drawn + 0.01;
        DisplayList list = recordFrame(drawing, fonts.get(), drawn);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(FloorTourDrawingRecordedOnly)->DenseRange(0, 3)->ArgName("drawing");

void FloorTourDrawingRenderedOnly(benchmark::State& state) {
    const auto fonts = benchmarkFonts();
    const DisplayList list = recordFrame(benchmarkDrawing(state.range(0)), fonts.get(), 0.5);
    for (auto _ : state) {
        std::string markup = renderCanvas(list);
        benchmark::DoNotOptimize(markup);
    }
}
BENCHMARK(FloorTourDrawingRenderedOnly)->DenseRange(0, 3)->ArgName("drawing");

void TourCardEntranceFrame(benchmark::State& state) {
    UiHarness ui;
    EnvironmentValues environment;
    environment.set(drawingTextMeasure, benchmarkFonts());
    TourCard::ViewState card{.drawing = benchmarkDrawing(state.range(0))};
    card.id = 1;
    card.tag = "New";
    card.dots = TourCard::Dots{4, 1, "Page 2 of 4"};
    card.title = "Blocks that hold";
    card.paragraphs = {"Once a block starts, nothing ends it early.", "Not even a restart."};
    card.primary = "Continue";
    card.secondary = TourCard::Secondary{"Skip", true};
    card.drawingLabel = "The drawing";
    int page = 1;
    ui.show(geometryReader([&](Size) { return tourCard(card, [](TourCard::ViewAction) {}); }), environment);
    for (const auto& id : ui.host->identities())
        if (ui.host->find(id)->as<GeometryReader>() && id.find("TourDrawingView") != std::string::npos)
            ui.host->reportSize(id, {352, 312});
    ui.clock.runReady();
    std::size_t bytes = 0, frame = 0;
    for (auto _ : state) {
        // A frame 16 ms on, replaying from a new page once the entrance is over (56 frames of 0.9 s).
        ui.advance(0.016);
        if (++frame % 56 == 0) {
            state.PauseTiming();
            card.id = ++page;
            ui.host->setRoot(geometryReader([&](Size) { return tourCard(card, [](TourCard::ViewAction) {}); }));
            ui.clock.runReady();
            state.ResumeTiming();
        }
        ui.host->commitIfNeeded();
        std::string markup = html::renderScene({&ui.host->tree(), ui.host->presentations(), {}});
        bytes = markup.size();
        benchmark::DoNotOptimize(markup);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(TourCardEntranceFrame)->DenseRange(0, 3)->ArgName("drawing");

} // namespace
} // namespace mirelund::design
