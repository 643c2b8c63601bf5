// Serves the Siri tip for the browser test, 320 pt wide as the popover shows it, over two lists (the first
// empty, so the second is the example): "light" and "dark". Prints the base URL on its first line, then serves
// until its standard input closes. Arguments: the address file, and the folder of the page's assets.

#include "AppFeature/Blocklists/Blocklist.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Intents/SiriPhrases.h"
#include "AppFeature/Intents/SiriTip.h"

#include "PageFixture.h"

#include <iostream>
#include <memory>

using namespace mirelund;
using namespace mirelund::platform;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: IntentsTipFixture <address file> <assets folder>\n";
        return 64;
    }
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    const std::vector<app::Blocklist> lists{
        {Uuid::random(), "Empty", {}, {}, {}, {}, {}},
        {Uuid::random(), "Deep work", {"news.example", "video.example"}, {}, {}, {}, {}}};
    std::vector<std::unique_ptr<ui::ViewHost>> hosts;
    std::vector<fixtures::PageFixture::Scene> scenes;
    fixture.onMain([&] {
        for (const auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
            ui::EnvironmentValues environment;
            environment.colorScheme = scheme;
            const app::SiriTip tip{{*app::SiriPhrases::tip(lists), *app::SiriPhrases::tipCommands(lists)},
                                   [](app::SiriTip::ViewAction) { std::cerr << "closeTapped\n"; }};
            ui::Frame width;
            width.width = 320;
            hosts.push_back(std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(),
                                                           fixture.logger("ui"), environment,
                                                           ui::view(tip).padding(12).frame(width)));
            hosts.back()->start();
            scenes.push_back({scheme == ui::ColorScheme::dark ? "dark" : "light", hosts.back().get()});
        }
    });
    const int status = fixture.serve(argv, scenes, "Tip");
    fixture.onMain([&] { hosts.clear(); });
    return status;
}
