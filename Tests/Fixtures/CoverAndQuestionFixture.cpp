// Serves the two windows the application opens over other work, for the browser tests, in light and in dark:
// "cover-<scheme>", the cover over a blocked app as the blocked-apps model words it for a running session with a
// break ahead, shown through the cover panels on a recorded desktop; and "question-<scheme>", the question a desktop
// action asks before it starts a block, waiting for its answer. Prints the base URL on its first line, then serves
// until its standard input closes. Arguments: the address file, and the folder of the page's assets.

#include "AppFeature/BlockedApps/BlockedAppScreen.h"
#include "AppFeature/BlockedApps/CoverPanels.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Intents/DesktopQuestion.h"
#include "AppFeature/Intents/IntentStart.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Testing/RecordedWindowServer.h"

#include "PageFixture.h"

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mirelund;
using namespace mirelund::platform;
using fixtures::exhibitID;

// Holds the question open for as long as the page is served.
boost::asio::awaitable<void> fixtureAsk(std::shared_ptr<app::DesktopQuestion> question, std::string words) {
    (void)co_await question->ask(std::move(words), std::chrono::hours(24));
}

app::BlockReading coverReading() {
    SessionState session;
    session.id = exhibitID(7);
    session.domains = {"social.example", "video.example"};
    session.totalDuration = 5400;
    session.consumed = 600;
    session.breaks = {{1800, 300}};
    app::BlockReading reading;
    reading.session = session;
    reading.lists.names = {"Social", "Video"};
    reading.remaining = 1200;
    reading.consumed = 600;
    return reading;
}

std::string questionWords() {
    app::IntentStart::Plan plan;
    plan.lists = {{exhibitID(1),
                   "Social",
                   {"social.example", "video.example", "chat.example"},
                   {},
                   std::nullopt,
                   std::nullopt,
                   std::nullopt}};
    plan.duration = 1800;
    return app::IntentStart::question(plan, "en_GB");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: CoverAndQuestionFixture <address file> <assets folder>\n";
        return 2;
    }
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    const auto desktop = std::make_shared<testing::RecordedWindowServer>();
    std::shared_ptr<app::CoverPanels> covers;
    std::shared_ptr<app::DesktopQuestion> question;
    std::unique_ptr<TaskGroup> tasks;
    std::map<std::string, std::unique_ptr<ui::ViewHost>> hosts;
    std::vector<fixtures::PageFixture::Scene> scenes;
    fixture.onMain([&] {
        covers = std::make_shared<app::CoverPanels>(
            app::CoverPanels::Settings{desktop, desktop, fixture.main, [] { return 0.0; }, fixture.logger("screen")});
        const auto calendar = *Calendar::inZone("UTC");
        const Date now = *calendar.date({2026, 1, 15}, 10, 0);
        covers->show(app::BlockedAppScreen::words("Chat", std::nullopt, coverReading(), now, "en_GB", calendar), {});
        question = std::make_shared<app::DesktopQuestion>(fixture.tasks,
                                                          app::DesktopQuestion::Window{[] { return true; }, [] {}});
        tasks = std::make_unique<TaskGroup>(fixture.tasks, fixture.logger("tasks"));
        tasks->spawn("question", fixtureAsk(question, questionWords()));
        for (const auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
            const std::string suffix = scheme == ui::ColorScheme::dark ? "-dark" : "-light";
            const auto environment = fixtures::PageFixture::environmentIn(scheme);
            hosts["cover" + suffix] = fixture.startedHost(environment, ui::view(app::CoverPanelView{covers}));
            hosts["question" + suffix] = fixture.startedHost(environment, ui::view(app::DesktopQuestionPage{question}));
        }
        for (const auto& [name, host] : hosts) scenes.push_back({name, host.get()});
    });
    const int status = fixture.serve(argv, scenes, "Mirelund");
    fixture.onMain([&] {
        hosts.clear();
        tasks.reset();
        question.reset();
        covers->tearDown();
        covers.reset();
    });
    return status;
}
