// Serves the view layer's fixture scene for the browser tests, and beside it ("keys/") a column of each control
// kind with a default and a cancel action, which shows what its controls did, each followed by ";": prints the fixture scene's URL on its
// first line, then serves until its standard input closes. Arguments: the address file, and the folder of the
// page's assets.

#include "PageFixture.h"

#include "Platform/Observation/Observed.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/View.h"

#include <iostream>
#include <memory>

using namespace mirelund::platform;

namespace {

struct KeysScene {
    Observed<std::string>* log;
    Observed<bool>* sound;
    Observed<std::string>* name;
    bool operator==(const KeysScene&) const = default;

    ui::Node body(ui::ViewContext&) const {
        auto logs = [this](std::string entry) { return [log = log, entry] { log->set(log->get() + entry + ";"); }; };
        return ui::vstack(ui::HorizontalAlignment::leading, 8,
                          {
                              ui::text("Log:" + log->get()),
                              ui::textField("Name", Binding<std::string>::to(*name), logs("submit")),
                              ui::button("Skip", logs("skip")),
                              ui::link("Help", "https://example.com/help"),
                              ui::toggle("Sound", Binding<bool>::to(*sound)).toggleStyle(ui::ToggleStyle::switchStyle),
                              ui::menu("More", {ui::button("Rename", logs("rename"))}),
                              ui::button("Continue", logs("continue")).keyboardShortcut(ui::KeyboardShortcut::defaultAction()),
                              ui::button("Cancel", logs("cancel")).keyboardShortcut(ui::KeyboardShortcut::cancelAction()),
                          })
            .padding(14);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: UiWebFixture <address file> <assets folder>\n";
        return 2;
    }
    mirelund::fixtures::PageFixture fixture;
    std::unique_ptr<ui::testing::FixtureModels> models;
    std::unique_ptr<ui::ViewHost> host;
    Observed<std::string> log;
    Observed<bool> sound{false};
    Observed<std::string> name;
    std::unique_ptr<ui::ViewHost> keys;
    fixture.onMain([&] {
        models = std::make_unique<ui::testing::FixtureModels>(fixture.tasks);
        models->lists.setNames(ui::testing::fixtureListNames(24));
        host = std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(), fixture.logger("ui"),
                                              ui::EnvironmentValues{}, ui::testing::fixtureScene(*models));
        host->start();
        ui::EnvironmentValues environment;
        environment.openURL = [&log](std::string url) { log.set(log.get() + "opened " + url + ";"); };
        keys = std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(), fixture.logger("ui"),
                                              std::move(environment), ui::view(KeysScene{&log, &sound, &name}));
        keys->start();
    });
    const int status = fixture.serve(argv, {{"fixture", host.get()}, {"keys", keys.get()}}, "Mirelund", "fixture/");
    fixture.onMain([&] {
        keys.reset();
        host.reset();
        models.reset();
    });
    return status;
}
