// Serves the design fixture page for the browser test: every exhibit of DesignExhibits.h, once in light and once
// in dark. Prints the base URL on its first line (the scenes are "light" and "dark" under it), then serves until
// its standard input closes. Arguments: the address file, and the folder of the page's assets.

#include "DesignExhibits.h"

#include "DesignSystem/TourDrawingView.h"

#include "PageFixture.h"

#include <filesystem>
#include <iostream>
#include <memory>

using namespace mirelund::platform;

namespace {

// The exhibits one under another, each named by its test identifier "exhibit-<name>"; the drawings fit their
// texts by the page's own fonts.
ui::Node exhibitPage(std::shared_ptr<const TextMeasure> fonts) {
    return mirelund::fixtures::exhibitPage(mirelund::fixtures::designExhibits())
        .environment(mirelund::design::drawingTextMeasure, std::move(fonts));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: DesignFixture <address file> <assets folder>\n";
        return 2;
    }
    mirelund::fixtures::PageFixture fixture;
    auto fonts = TextMeasure::open(std::filesystem::path(argv[2]) / "fonts");
    if (!fonts) {
        std::cerr << fonts.error().describe() << '\n';
        return 1;
    }
    std::unique_ptr<ui::ViewHost> light;
    std::unique_ptr<ui::ViewHost> dark;
    fixture.onMain([&] {
        auto host = [&](ui::ColorScheme scheme) {
            ui::EnvironmentValues environment;
            environment.colorScheme = scheme;
            auto made = std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(),
                                                       fixture.logger("ui"), environment, exhibitPage(*fonts));
            made->start();
            return made;
        };
        light = host(ui::ColorScheme::light);
        dark = host(ui::ColorScheme::dark);
    });
    const int status = fixture.serve(argv, {{"light", light.get()}, {"dark", dark.get()}}, "Mirelund design");
    fixture.onMain([&] {
        light.reset();
        dark.reset();
    });
    return status;
}
