// Serves first-run guidance for the browser test: every card of onboarding, the set-up page's checklist, the
// guided first block's three steps, its end card and pointer, and the tour's four cards, as exhibits in light
// and in dark ("light", "dark"); and live scenes over the application's own models: "window", the whole app
// window on a first launch (the component not installed, nothing stored) against the daemon's test form;
// "tour" and "tour-login", the tour window with the pages a user of 1.0.6 is shown under 2.0 and under 1.0.7;
// and "control", whose one button moves the daemon's clock on by 20 minutes. The registrar installs the
// component at once when asked, as if the administrator had approved it. Prints the base URL on its first line,
// then serves until its standard input closes. Arguments: the address file, and the folder of the page's assets.
//
// The live scenes need the daemon to judge this program as the application, which it does only for a program
// installed where root alone can change it: run as root, the fixture installs itself and the daemon's test form
// in such a folder and runs that copy. Run as another user, the live scenes say why they cannot start.

#include "AppFeature/FirstBlock/FirstBlockEndCard.h"
#include "AppFeature/FirstBlock/FirstBlockView.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/MenuBar/PopoverNeighbours.h"
#include "AppFeature/Onboarding/OnboardingModel.h"
#include "AppFeature/Onboarding/OnboardingView.h"
#include "AppFeature/Sessions/AppSessionSurroundings.h"
#include "AppFeature/Sessions/HostsRegionReading.h"
#include "AppFeature/Window/SetupPage.h"
#include "AppFeature/Window/WindowType.h"
#include "AppFeature/Tour/TourCards.h"
#include "AppFeature/Tour/TourView.h"
#include "DaemonClient/AppDependencies.h"
#include "DesignSystem/WindowLayout.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Ui/View.h"

#include "LiveAppWindow.h"
#include "PageFixture.h"
#include "SandboxDaemon.h"

#include <iostream>
#include <memory>

namespace {

using namespace mirelund;
using namespace mirelund::platform;
namespace fs = std::filesystem;
using fixtures::exhibitID;

constexpr const char* kOnboardingInstalledVariable = "MIRELUND_ONBOARDING_FIXTURE_FOLDER";

// exhibitPage reads the members by these two names. `name` becomes both the caption and the
// "exhibit-<name>" identifier, so it must differ from every other exhibit's, and renaming one
// changes what the browser test has to look for.
struct OnboardingExhibit {
    std::string name;
    ui::Node view;
};

// The padding goes on before the frame, so the 320 includes it; the height is left to the content.
ui::Node popoverWide(ui::Node view) {
    return std::move(view).padding().frame(320, std::nullopt, ui::Alignment::topLeading());
}
// The window type and layout flag are set on this one view rather than on the page, so the popover
// exhibits beside it keep their own look. A caller that needs a fixed height frames the view
// before passing it in.
ui::Node windowWide(ui::Node view, double width) {
    return app::windowType(std::move(view).frame(width, std::nullopt, ui::Alignment::topLeading()))
        .environment(design::usesWindowLayout, true);
}

// Builds a fresh set on each call. Most states are written out by hand and no clock is read here,
// so the times shown don't depend on when the test runs.
std::vector<OnboardingExhibit> onboardingExhibits() {
    using app::OnboardingStep;
    using app::OnboardingView;
    std::vector<OnboardingExhibit> shown;
    const app::AppLocation downloads{app::AppLocation::Kind::elsewhere, "/home/alex/Downloads/Mirelund.app"};
    // Appends straight to `shown`, so the order of the calls below is the order on the page. The
    // flag beside the step is true for these cards and false for the view under the set-up
    // checklist.
    const auto card = [&](std::string name, OnboardingStep step) {
        shown.push_back({std::move(name), popoverWide(ui::view(OnboardingView{{std::move(step), true}, {}}))});
    };
    card("move", OnboardingStep::moveToApplications(downloads));
    card("move-failed",
         OnboardingStep::moveToApplications(
             downloads, app::MoveOutcome::failed("macOS would not let Mirelund copy itself into "
                                                 "Applications: An administrator did not approve the change.")));
    card("move-existing",
         OnboardingStep::moveToApplications(downloads, app::MoveOutcome::existingInstall("/opt/Mirelund.app")));
    card("install", OnboardingStep::install());
    card("install-refused",
         OnboardingStep::install("macOS refused the installation: An administrator did not approve the change.", true));
    card("approve", OnboardingStep::of(OnboardingStep::Kind::approve));
    card("broken-build", OnboardingStep::of(OnboardingStep::Kind::brokenBuild));
    // One install step feeds both the checklist and the view beneath it, so the two halves of the
    // exhibit can't disagree.
    const auto install = OnboardingStep::install({}, true);
    shown.push_back(
        {"setup-checklist", windowWide(ui::vstack(ui::HorizontalAlignment::leading, 16,
                                                  {ui::view(app::SetupChecklist{app::SetupStep::all(install)}),
                                                   ui::view(OnboardingView{{install, false}, {}})}),
                                       440)});

    using app::FirstBlockView;
    // The base of all three steps: step 2 is a copy of this state and step 3 a copy of step 2. A
    // field set here reaches the later steps unless they overwrite or reset it.
    FirstBlockView::ViewState what;
    what.step = 1;
    what.progress = "1 of 3";
    what.title = "What pulls you away?";
    what.message = "Pick what to block first. You can change these lists, or make your own, later.";
    // `enabled` also chooses the notice: tile 5, with false, says “Reading” has nothing in it yet,
    // while the four enabled tiles get an empty one.
    const auto tile = [](unsigned char tag, std::string name, std::string contents, std::optional<std::string> examples,
                         bool on, bool enabled, app::ListTint tint, std::string symbol) {
        // `name` is copied, not moved like its neighbours, because the last initialiser reads it
        // again; braces evaluate left to right, so a move here would leave that notice without its
        // name.
        return app::FirstBlockListTile::ViewState{
            exhibitID(tag),
            name,
            {std::move(symbol), tint},
            std::move(contents),
            std::move(examples),
            on,
            enabled,
            enabled ? "" : "\u201C" + name + "\u201D has nothing in it yet. Add something in Lists."};
    };
    // The summary's "21 sites" is typed in, not summed: it matches Social, the one tile switched
    // on. Switching on another tile means changing the summary too.
    what.content = FirstBlockView::Lists{
        {tile(1, "Social", "21 sites", "Reddit, X, Instagram\u2026", true, true, app::ListTint::blue,
              "bubble.left.and.bubble.right.fill"),
         tile(2, "News", "23 sites", "Hacker News, The Verge, The New York Times\u2026", false, true,
              app::ListTint::indigo, "newspaper.fill"),
         tile(3, "Video", "15 sites", "YouTube, Netflix, Twitch\u2026", false, true, app::ListTint::pink,
              "play.rectangle.fill"),
         tile(4, "Shopping", "12 sites", "Amazon, eBay, Temu\u2026", false, true, app::ListTint::teal, "cart.fill"),
         tile(5, "Reading", "0 sites", std::nullopt, false, false, app::ListTint::mint, "book.fill")},
        app::BreakChoice::Summary{"21 sites"}};
    what.skip = "Skip";
    what.next = FirstBlockView::ButtonState{"Continue", true};
    // Has to agree by hand with the number of tiles above.
    what.listCount = 5;
    shown.push_back({"first-block-what", windowWide(ui::view(FirstBlockView{what, {}}).frame(std::nullopt, 520), 760)});
    // `what` was copied into its view above, not moved, so it is still whole here.
    auto howLong = what;
    howLong.step = 2;
    howLong.progress = "2 of 3";
    howLong.title = "How long?";
    howLong.message = "Start short. Once a block starts, it runs to the end.";
    // Each row pairs seconds with texts reckoned from a start at 10:00: 1800 is "30m" and ends at
    // 10:30, 14400 is "4h" and ends at 14:00. The closing line repeats the row marked true, so
    // both must change together.
    howLong.content = FirstBlockView::Lengths{{{900, "15m", "until 10:15", false},
                                               {1800, "30m", "until 10:30", true},
                                               {3600, "1h", "until 11:00", false},
                                               {7200, "2h", "until 12:00", false},
                                               {14400, "4h", "until 14:00", false}},
                                              "30 minutes \u00B7 ends around 10:30"};
    // Skip came with the copy of step 1 and is removed; Back first appears here and carries on
    // into step 3.
    howLong.skip.reset();
    howLong.back = FirstBlockView::ButtonState{"Back", true};
    shown.push_back(
        {"first-block-how-long", windowWide(ui::view(FirstBlockView{howLong, {}}).frame(std::nullopt, 420), 760)});
    auto start = howLong;
    start.step = 3;
    start.progress = "3 of 3";
    start.title = "Ready to start";
    start.message = "Check it, then start.";
    // The question repeats the choices of the earlier steps, Social and 30 minutes. The last text
    // puts the exhibit in the state after an unanswered start.
    start.content = FirstBlockView::Start{
        std::nullopt,
        {app::SessionSetupView::Confirming{"Block Social for 30 minutes?", std::nullopt}, std::nullopt, false},
        std::nullopt,
        "The background component didn't answer within 20 seconds, so nothing was "
        "confirmed. If a session started anyway, it will show here."};
    // Without this the last step would still carry the Continue button copied from step 2.
    start.next.reset();
    shown.push_back(
        {"first-block-start", windowWide(ui::view(FirstBlockView{start, {}}).frame(std::nullopt, 460), 760)});

    // The result is dereferenced without a test, so the arguments must be ones that yield a card;
    // the same holds for the pointer below. The one card is copied into both the popover and the
    // window exhibit.
    const auto end = app::firstBlockEndCard(app::FirstBlockEnd::ended, true, app::LoginItemStatus::off,
                                            {false, true, std::nullopt, false});
    shown.push_back({"end-card-popover", popoverWide(ui::view(app::FirstBlockEndCard{*end, {}}))});
    shown.push_back({"end-card-window", windowWide(ui::view(app::FirstBlockEndCard{*end, {}}), 600)});
    shown.push_back(
        {"pointer",
         windowWide(ui::view(app::FirstBlockPointer{*app::firstBlockPointer(app::FirstBlockEnd::waiting, true)}),
                    600)});

    const auto toggle = app::TourCards::toggle({false, true, std::nullopt, false});
    // Counts from 0 for the id, dots and buttons, and is raised only when the exhibit is named.
    // The third card thus has id 2 and the name "tour-3".
    int index = 0;
    // The order here fixes which feature gets which "tour-" number. The 4 in the dots and the 3
    // that picks the last button both follow from the length of this list.
    for (const auto feature : {app::WhatsNew::Feature::openAtLogin, app::WhatsNew::Feature::apps,
                               app::WhatsNew::Feature::window, app::WhatsNew::Feature::widget}) {
        // The 1800 and "en_GB" are the values TourScene gives its live view as well.
        auto content = app::TourCards::content(feature, 1800, "en_GB", toggle);
        design::TourCard::ViewState state;
        state.id = index;
        state.tag = "New in 2.0";
        state.dots = design::TourCard::Dots{4, index, app::TourCards::dotsLabel(index, 4)};
        state.title = content.title;
        state.paragraphs = content.paragraphs;
        state.note = content.note;
        state.toggle = content.toggle;
        // The first card, index 0, has no Previous; indexes 0 to 2 offer "Next" and index 3 "Got
        // it".
        if (index > 0) state.secondary = design::TourCard::Secondary{"Previous", false};
        state.primary = index < 3 ? "Next" : "Got it";
        state.drawing = content.drawing;
        state.drawingLabel = content.label;
        shown.push_back({"tour-" + std::to_string(++index), design::tourCard(state, {})});
    }
    return shown;
}

// Called once per colour scheme, since each host takes ownership of the tree it shows.
ui::Node onboardingExhibitPage() { return fixtures::exhibitPage(onboardingExhibits()); }

// The application's models on a first launch: nothing stored, the component not installed, two lists to block.
class FirstLaunch final : public fixtures::LiveAppWindow {
public:
    FirstLaunch(fixtures::PageFixture& fixture, const SystemRoot& root, const fs::path& listsFolder)
        : LiveAppWindow(fixture) {
        auto values = registry(
            root, listsFolder,
            {{exhibitID(1),
              "Social",
              {"reddit.com", "x.com", "social.example"},
              {},
              std::nullopt,
              std::nullopt,
              std::nullopt},
             {exhibitID(2), "News", {"theverge.com", "news.example"}, {}, std::nullopt, std::nullopt, std::nullopt}});
        // The administrator approves at once: registering enables the component.
        auto registrar = app::DaemonRegistrarClient::test(values.issueReporter());
        // The closures share the pointer, not a copy of the status. A copied status would stay
        // notRegistered after the registration below.
        registrar.currentStatus = [status = status_] { return *status; };
        // One call goes from notRegistered straight to enabled, and the next reading of
        // currentStatus sees it.
        registrar.register_ = [status = status_] {
            *status = app::DaemonInstallationStatus{app::DaemonInstallationStatus::Kind::enabled, {}};
            return app::DaemonRegistrarClient::Result(*status);
        };
        values = values.with(app::loginItem, app::LoginItemClient::preview())
                     .with(app::daemonRegistrar, registrar)
                     .with(app::appRelocator, app::AppRelocatorClient::test(values.issueReporter()))
                     .with(app::tour, std::make_shared<app::TourModel>(app::TourModel::Settings{
                                          shared(), "1.0.0", app::LoginItemClient::preview()}));
        // A separate step because withFirstRun is handed `values`, which must by then hold the
        // login item, registrar, relocator and tour set above.
        values = values.with(app::popoverNeighbours,
                             app::PopoverNeighbours::withFirstRun(app::PopoverNeighbours::quiet(), values));
        auto reading = monitorSettings(values);
        // The daemon's ring at a session's end makes the monitor read at once, as in the application.
        reading.doorbell = values[app::sessionDoorbell];
        // Found through the sandbox's root, so the scene doesn't read the machine's own hosts file
        // by its plain path. The closure below keeps its own copy, as this local ends with the
        // constructor.
        const auto hostsFile = root.place("/etc/hosts");
        reading.surroundings = app::appSessionSurroundings(
            shared(), "en_GB", Calendar::current(), [status = status_] { return status->isInstalled(); },
            [hostsFile] { return app::readHostsRegionState(hostsFile); }, app::UserNotificationClient::preview());
        open(values, std::move(reading));
        // Started after `open`, which receives the settings holding the doorbell.
        tasks().spawn("session doorbell", monitor().listen());
    }

private:
    // Initialised before the constructor's body runs, so the closures made there copy a pointer
    // that is already set.
    std::shared_ptr<app::DaemonInstallationStatus> status_ = std::make_shared<app::DaemonInstallationStatus>(
        app::DaemonInstallationStatus{app::DaemonInstallationStatus::Kind::notRegistered, {}});
};

// The tour window of a user who last saw 1.0.6's news, under `version`.
class TourScene {
public:
    // Each scene has its own in-memory preferences, so what one tour stores doesn't reach the
    // other on the same page.
    TourScene(fixtures::PageFixture& fixture, std::string version)
        : shared_(domain_, fixture.main, fixture.logger("tour")) {
        // Both values are stored before the model is made and setupRead is called, so the model
        // starts from a user who has seen 1.0.6 and has no tour due.
        Shared(shared_, app::whatsNewSeen).set(std::string("1.0.6"));
        Shared(shared_, app::tourDue).set(false);
        tour_ = std::make_shared<app::TourModel>(
            app::TourModel::Settings{shared_, std::move(version), app::LoginItemClient::preview()});
        tour_->setupRead(true, [] { return false; });
    }
    // The closure holds a share of the one TourModel and makes a new view model at each call. The
    // preferences still belong to this object, so it should outlive the host showing the scene.
    [[nodiscard]] ui::Node scene() {
        return ui::view(app::TourView{[tour = tour_] {
            return std::make_shared<app::TourViewModel>(app::TourViewModel::Settings{
                tour,
                std::make_shared<app::LoginItemSettingsModel>(app::LoginItemSettingsModel::Dependencies{
                    app::LoginItemClient::preview(), app::ApplicationClient::preview()}),
                "en_GB", [] { return 1800.0; }});
        }});
    }

private:
    // Declaration order matters: shared_ is constructed from domain_, and the model in tour_ from
    // shared_.
    InMemoryPreferencesDomain domain_;
    SharedValues shared_;
    std::shared_ptr<app::TourModel> tour_;
};

} // namespace

int main(int argc, char** argv) {
    // PageFixture::serve reads argv[1] and argv[2] without checking, so the count is settled here.
    if (argc != 3) {
        std::cerr << "usage: OnboardingFixture <address file> <assets folder>\n";
        return 2;
    }
    // Declared before the fixture and the hosts, so it is destroyed after them.
    fixtures::LiveSandbox sandbox(argv, kOnboardingInstalledVariable, "OnboardingFixture",
                                  MIRELUND_VIRTUAL_CLOCK_DAEMON, MIRELUND_PF_TOOL);
    fixtures::PageFixture fixture;
    // Has to be set before serve, which copies it into the web host's options.
    fixture.wording = &PlatformWords::forLinux;
    std::map<std::string, std::unique_ptr<ui::ViewHost>> hosts;
    // Kept per scene because followPage alters the stored settings and hands them to the host
    // again; whatever a page doesn't report stays as set here.
    std::map<std::string, ui::EnvironmentValues> environments;
    std::unique_ptr<FirstLaunch> firstLaunch;
    std::unique_ptr<TourScene> tour;
    std::unique_ptr<TourScene> tourLogin;
    // onMain waits for the work to finish, so capturing locals by reference is sound and every
    // host exists before serve is called.
    fixture.onMain([&] {
        auto host = [&](const std::string& name, ui::ColorScheme scheme, ui::Node content) {
            environments[name] = fixtures::PageFixture::environmentIn(scheme);
            hosts[name] = fixture.startedHost(environments[name], std::move(content));
        };
        host("light", ui::ColorScheme::light, onboardingExhibitPage());
        host("dark", ui::ColorScheme::dark, onboardingExhibitPage());
        tour = std::make_unique<TourScene>(fixture, "2.0");
        tourLogin = std::make_unique<TourScene>(fixture, "1.0.7");
        host("tour", ui::ColorScheme::light, tour->scene());
        host("tour-login", ui::ColorScheme::light, tourLogin->scene());
        // Both must hold, as the branch dereferences systemRoot. The other branch still makes
        // "window" and "control", because serve dereferences the host of every scene it is given.
        if (sandbox.why.empty() && sandbox.systemRoot) {
            firstLaunch = std::make_unique<FirstLaunch>(fixture, *sandbox.systemRoot, sandbox.root->path() / "lists");
            host("window", ui::ColorScheme::light, firstLaunch->scene());
            // 20 minutes is 20 × 60 = 1200 seconds. The button refers to the sandbox, which is
            // ended only after the hosts are gone.
            host("control", ui::ColorScheme::light,
                 ui::button("Advance 20 minutes", [&sandbox] { sandbox.daemon->advance(1200); }).padding(10));
        } else {
            host("window", ui::ColorScheme::light, fixtures::liveUnavailable("The live scenes", sandbox.why));
            host("control", ui::ColorScheme::light, fixtures::liveUnavailable("The live scenes", sandbox.why));
        }
    });
    const auto follow = [&](const std::string& name) {
        // `name` is copied because the parameter may refer to a temporary that is gone once follow
        // returns; the maps live in main and can be captured by reference.
        return [&, name](const ui::web::PageEnvironment& reported) {
            fixtures::followPage(reported, environments[name], *hosts[name]);
        };
    };
    // Blocks until standard input closes, or returns 1 at once if the web host gives no address.
    // The scenes hold plain pointers, so `hosts` must stay untouched meanwhile. "light" and "dark"
    // get no follower, so a page's own colour scheme can't change them.
    const int status = fixture.serve(argv,
                                     {{"light", hosts["light"].get()},
                                      {"dark", hosts["dark"].get()},
                                      {"window", hosts["window"].get(), follow("window")},
                                      {"tour", hosts["tour"].get(), follow("tour")},
                                      {"tour-login", hosts["tour-login"].get(), follow("tour-login")},
                                      {"control", hosts["control"].get()}},
                                     "Mirelund");
    // Torn down on the queue where they were made, hosts first, since their views use the models
    // released after them.
    fixture.onMain([&] {
        hosts.clear();
        firstLaunch.reset();
        tour.reset();
        tourLogin.reset();
    });
    // Comes last because the window's models and the control button work with the sandbox's
    // daemon.
    sandbox.end();
    return status;
}
