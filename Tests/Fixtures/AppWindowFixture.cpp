// Serves the app window's views for the browser test: the Now pane's cards, the coming-up list and the sidebar
// as exhibits, once in light and once in dark ("light", "dark"), and a live scene ("window") with the whole
// app window over the application's own models, whose session calls reach the daemon's test form. The live
// scene follows what its page reports of the colour scheme and Reduce Motion, as the application's scenes do.
// Prints the base URL on its first line, then serves until its standard input closes. Arguments: the address
// file, and the folder of the page's assets.
//
// The live scene needs the daemon to judge this program as the application, which it does only for a program
// installed where root alone can change it: run as root, the fixture installs itself and the daemon's test form
// in such a folder and runs that copy, which starts the daemon under a sandbox root. Run as another user, the
// live scene says why it cannot start and the browser test skips its checks.

#include "AppFeature/Formatting/ClockTime.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/MenuBar/PopoverNeighbours.h"
#include "AppFeature/Window/AppSidebar.h"
#include "AppFeature/Now/ComingUpView.h"
#include "AppFeature/Now/NoBlockCard.h"
#include "AppFeature/Now/NowSessionCard.h"
#include "AppFeature/Window/WindowType.h"
#include "DaemonClient/AppDependencies.h"
#include "DesignSystem/WindowLayout.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/CodeSigning/NonDumpable.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Ui/View.h"

#include "LiveAppWindow.h"
#include "PageFixture.h"
#include "SandboxDaemon.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

using namespace mirelund;
using namespace mirelund::platform;
namespace fs = std::filesystem;
using fixtures::exhibitID;

constexpr const char* kWindowInstalledVariable = "MIRELUND_APP_WINDOW_FIXTURE_FOLDER";
const auto kWindowCalendar = *Calendar::inZone("UTC");
// Thursday 2026-01-15 10:00 UTC: every exhibit's clock times are read from here.
const Date kWindowNow = *kWindowCalendar.date({2026, 1, 15}, 10, 0);

app::ActiveSessionView::ViewState runningExhibit(double remaining, std::vector<BreakWindow> breaks = {},
                                                 double consumed = 1800) {
    SessionState session;
    session.id = exhibitID(99);
    session.domains = {"social.example", "video.example", "news.example"};
    session.totalDuration = 7200;
    session.breaks = std::move(breaks);
    app::SessionLists lists;
    lists.lists.push_back({exhibitID(1), "Social", {"a.example"}, {}, std::nullopt, std::nullopt, std::nullopt});
    lists.names = {"Social"};
    return app::ActiveSessionView::ViewState(
        session, remaining, consumed, lists, kWindowNow,
        [](Date date) { return app::ClockTime::text(date, "en_GB", kWindowCalendar); }, BreakCutStatus::unavailable);
}

app::ExtendRow::ViewState offersExhibit() {
    app::ExtendRow::ViewState row;
    row.title = "Extend";
    row.amounts = {{900, "+15m", true}, {1800, "+30m", true}, {3600, "+1h", false}};
    row.notes = {"\u201CEvenings\u201D starts at 18:00."};
    return row;
}

struct WindowExhibit {
    std::string name;
    ui::Node view;
};

// The Now pane's column is at most 600 points wide; the sidebar 190.
std::vector<WindowExhibit> windowExhibits() {
    using app::ComingUpView;
    std::vector<WindowExhibit> shown;
    const auto pane = [&](std::string name, ui::Node view) {
        shown.push_back(
            {std::move(name), app::windowType(std::move(view).frame(600, std::nullopt, ui::Alignment::topLeading()))});
    };
    pane("no-block", ui::view(app::NoBlockCard{{std::nullopt, "Start your last block"}, {}}));
    pane("no-block-choices",
         ui::view(app::NoBlockCard{
             {"Social + News + Shopping + Video + Games \u00B7 1 hour 30 minutes \u00B7 412 sites and 3 apps",
              "Start your first block"},
             {}}));
    auto plain = runningExhibit(5399.2);
    plain.extend = offersExhibit();
    pane("running", ui::view(app::NowRunningView{plain, {}}));
    auto onBreak = runningExhibit(3700, {{1500, 300}, {3300, 600}}, 3500);
    onBreak.appsWarning = "Blocked apps can reach the internet right now. Your sites are still blocked.";
    onBreak.scheduleName = "Mornings";
    pane("running-break", ui::view(app::NowRunningView{onBreak, {}}));
    auto asked = runningExhibit(2400);
    asked.extend =
        app::ExtendConfirmation::ViewState{"Extend by 30 minutes?",
                                           {"3 sites stay blocked until 11:10. Time you add can't be taken back."},
                                           "Extend",
                                           false};
    pane("running-confirm", ui::view(app::NowRunningView{asked, {}}));
    pane("coming-up", ui::view(ComingUpView{ComingUpView::ViewState{ComingUpView::ViewState::Rows{{
                                                {exhibitID(1), "Evenings", "Today, 18:30", "Social + News"},
                                                {exhibitID(2), "Deep work", "Tomorrow, 09:00", "Social"},
                                                {exhibitID(3), "Weekend", "Saturday, 08:00", ""},
                                            }}},
                                            {}}));
    pane("coming-up-empty", ui::view(ComingUpView{ComingUpView::ViewState{ComingUpView::ViewState::Empty{}}, {}}));
    pane("coming-up-unavailable",
         ui::view(ComingUpView{ComingUpView::ViewState{ComingUpView::ViewState::Unavailable{}}, {}}));
    shown.push_back(
        {"sidebar", ui::view(app::AppSidebar{app::AppSidebarViewState::standard(app::AppSection::lists), {}})
                        .frame(190, std::nullopt, ui::Alignment::topLeading())});
    return shown;
}

ui::Node windowExhibitPage() { return fixtures::exhibitPage(windowExhibits()); }

// The whole app window over the application's models in the live registry, with the daemon's test form under
// the sandbox root, two lists to block, the component counted as installed and onboarding finished.
class LiveWindow final : public fixtures::LiveAppWindow {
public:
    LiveWindow(fixtures::PageFixture& fixture, const SystemRoot& root, const fs::path& listsFolder)
        : LiveAppWindow(fixture) {
        const auto values =
            registry(root, listsFolder,
                     {{exhibitID(1),
                       "Social",
                       {"social.example", "video.example"},
                       {},
                       std::nullopt,
                       std::nullopt,
                       std::nullopt},
                      {exhibitID(2), "News", {"news.example"}, {}, std::nullopt, std::nullopt, std::nullopt}});
        auto registrar = app::DaemonRegistrarClient::test(values.issueReporter());
        registrar.currentStatus = [] {
            return app::DaemonInstallationStatus{app::DaemonInstallationStatus::Kind::enabled, {}};
        };
        open(values.with(app::daemonRegistrar, registrar).with(app::popoverNeighbours, app::PopoverNeighbours::quiet()),
             monitorSettings(values));
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: AppWindowFixture <address file> <assets folder>\n";
        return 2;
    }
    fixtures::LiveSandbox sandbox(argv, kWindowInstalledVariable, "AppWindowFixture", MIRELUND_VIRTUAL_CLOCK_DAEMON,
                                  MIRELUND_PF_TOOL);
    fixtures::PageFixture fixture;
    fixture.wording = &PlatformWords::forLinux;
    std::unique_ptr<ui::ViewHost> light;
    std::unique_ptr<ui::ViewHost> dark;
    std::unique_ptr<ui::ViewHost> window;
    std::unique_ptr<LiveWindow> liveWindow;
    ui::EnvironmentValues windowEnvironment = fixtures::PageFixture::environmentIn(ui::ColorScheme::light);
    fixture.onMain([&] {
        light = fixture.startedHost(fixtures::PageFixture::environmentIn(ui::ColorScheme::light), windowExhibitPage());
        dark = fixture.startedHost(fixtures::PageFixture::environmentIn(ui::ColorScheme::dark), windowExhibitPage());
        if (sandbox.why.empty() && sandbox.systemRoot) {
            liveWindow = std::make_unique<LiveWindow>(fixture, *sandbox.systemRoot, sandbox.root->path() / "lists");
            window = fixture.startedHost(windowEnvironment, liveWindow->scene());
        } else {
            window = fixture.startedHost(windowEnvironment, fixtures::liveUnavailable("The live window", sandbox.why));
        }
    });
    const auto follow = [&](const ui::web::PageEnvironment& reported) {
        fixtures::followPage(reported, windowEnvironment, *window);
    };
    const int status = fixture.serve(
        argv, {{"light", light.get()}, {"dark", dark.get()}, {"window", window.get(), follow}}, "Mirelund");
    fixture.onMain([&] {
        window.reset();
        liveWindow.reset();
        light.reset();
        dark.reset();
    });
    sandbox.end();
    return status;
}
