// Serves the view layer's fixture scene for the browser tests: prints the scene's URL on its first line, then
// serves until its standard input closes. Arguments: the address file, and the folder of the page's assets.

#include "PageFixture.h"

#include "Platform/Ui/Testing/FixtureScene.h"

#include <iostream>
#include <memory>

using namespace mirelund::platform;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: UiWebFixture <address file> <assets folder>\n";
        return 2;
    }
    mirelund::fixtures::PageFixture fixture;
    std::unique_ptr<ui::testing::FixtureModels> models;
    std::unique_ptr<ui::ViewHost> host;
    fixture.onMain([&] {
        models = std::make_unique<ui::testing::FixtureModels>(fixture.tasks);
        models->lists.setNames(ui::testing::fixtureListNames(24));
        host = std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(), fixture.logger("ui"),
                                              ui::EnvironmentValues{}, ui::testing::fixtureScene(*models));
        host->start();
    });
    const int status = fixture.serve(argv, {{"fixture", host.get()}}, "Mirelund", "fixture/");
    fixture.onMain([&] {
        host.reset();
        models.reset();
    });
    return status;
}
