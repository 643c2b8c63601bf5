// Serves the view layer's fixture scene for the browser tests: prints the scene's URL on its first line, then
// serves until its standard input closes. Arguments: the address file, and the folder of the page's assets.

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiWeb/WebHost.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>

using namespace mirelund::platform;

namespace {

class StderrSink final : public LogSink {
public:
    void write(const LogRecord& record) override { std::cerr << record.message << '\n'; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: UiWebFixture <address file> <assets folder>\n";
        return 2;
    }
    LiveSerialQueue main("main");
    TaskQueue tasks(main);
    auto sink = std::make_shared<StderrSink>();
    std::unique_ptr<ui::testing::FixtureModels> models;
    std::unique_ptr<ui::ViewHost> host;
    std::unique_ptr<ui::web::WebHost> web;
    auto onMain = [&main](auto work) {
        std::promise<void> done;
        main.post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    };
    std::string url;
    onMain([&] {
        models = std::make_unique<ui::testing::FixtureModels>(tasks);
        models->lists.setNames(ui::testing::fixtureListNames(24));
        host = std::make_unique<ui::ViewHost>(
            main, tasks, ui::ViewHost::Clock{[] { return std::chrono::steady_clock::now().time_since_epoch(); }},
            Logger(sink, "com.example.mirelund.app", "ui"), ui::EnvironmentValues{}, ui::testing::fixtureScene(*models));
        host->start();
        ui::web::WebHostOptions options;
        options.addressFile = argv[1];
        options.resources = argv[2];
        web = std::make_unique<ui::web::WebHost>(main, Logger(sink, "com.example.mirelund.app", "web"), options);
        web->addScene("fixture", *host, "Mirelund");
        auto started = web->start();
        if (started) url = *started + "fixture/";
        else std::cerr << started.error().describe() << '\n';
    });
    if (url.empty()) return 1;
    std::cout << url << std::endl;
    for (char c; std::cin.get(c);) {
    }
    onMain([&] {
        web.reset();
        host.reset();
        models.reset();
    });
    return 0;
}
