// Serves the design fixture page for the browser test: every exhibit of DesignExhibits.h, once in light and once
// in dark. Prints the base URL on its first line (the scenes are "light" and "dark" under it), then serves until
// its standard input closes. Arguments: the address file, and the folder of the page's assets.

#include "DesignExhibits.h"

#include "DesignSystem/TourDrawingView.h"

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiWeb/WebHost.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>

using namespace mirelund::platform;

namespace {

class ErrorSink final : public LogSink {
public:
    void write(const LogRecord& record) override { std::cerr << record.message << '\n'; }
};

// The exhibits one under another, each named by its test identifier "exhibit-<name>"; the drawings fit their
// texts by the page's own fonts.
ui::Node exhibitPage(std::shared_ptr<const TextMeasure> fonts) {
    std::vector<ui::Node> shown;
    for (auto& exhibit : mirelund::fixtures::designExhibits()) {
        shown.push_back(ui::vstack(ui::HorizontalAlignment::leading, 6,
                                   {ui::text(exhibit.name).font(ui::Font{ui::TextStyle::caption}).foregroundStyle(ui::HierarchicalStyle::secondary),
                                    std::move(exhibit.view)})
                            .padding(10)
                            .accessibilityIdentifier("exhibit-" + exhibit.name));
    }
    return ui::vstack(ui::HorizontalAlignment::leading, 4, std::move(shown))
        .padding(10)
        .environment(mirelund::design::drawingTextMeasure, std::move(fonts));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: DesignFixture <address file> <assets folder>\n";
        return 2;
    }
    LiveSerialQueue main("main");
    TaskQueue tasks(main);
    auto sink = std::make_shared<ErrorSink>();
    std::unique_ptr<ui::ViewHost> light;
    std::unique_ptr<ui::ViewHost> dark;
    std::unique_ptr<ui::web::WebHost> web;
    auto onMain = [&main](auto work) {
        std::promise<void> done;
        main.post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    };
    auto fonts = TextMeasure::open(std::filesystem::path(argv[2]) / "fonts");
    if (!fonts) {
        std::cerr << fonts.error().describe() << '\n';
        return 1;
    }
    std::string url;
    onMain([&] {
        const ui::ViewHost::Clock clock{[] { return std::chrono::steady_clock::now().time_since_epoch(); }};
        auto host = [&](ui::ColorScheme scheme) {
            ui::EnvironmentValues environment;
            environment.colorScheme = scheme;
            auto made = std::make_unique<ui::ViewHost>(main, tasks, clock, Logger(sink, "com.example.mirelund.app", "ui"),
                                                       environment, exhibitPage(*fonts));
            made->start();
            return made;
        };
        light = host(ui::ColorScheme::light);
        dark = host(ui::ColorScheme::dark);
        ui::web::WebHostOptions options;
        options.addressFile = argv[1];
        options.resources = argv[2];
        web = std::make_unique<ui::web::WebHost>(main, Logger(sink, "com.example.mirelund.app", "web"), options);
        web->addScene("light", *light, "Mirelund design");
        web->addScene("dark", *dark, "Mirelund design");
        auto started = web->start();
        if (started) url = *started;
        else std::cerr << started.error().describe() << '\n';
    });
    if (url.empty()) return 1;
    std::cout << url << std::endl;
    for (char c; std::cin.get(c);) {
    }
    onMain([&] {
        web.reset();
        light.reset();
        dark.reset();
    });
    return 0;
}
