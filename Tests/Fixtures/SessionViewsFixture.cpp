// Serves the session views for the browser test: each view in its states as exhibits, once in light and once in
// dark, and a live scene in which the set-up form drives a real set-up model against the daemon's test form.
// Prints the base URL on its first line (the scenes are "light", "dark" and "live" under it), then serves until
// its standard input closes. Arguments: the address file, and the folder of the page's assets.
//
// The live scene needs the daemon to judge this program as the application, which it does only for a program
// installed where root alone can change it: run as root, the fixture installs itself and the daemon's test form
// in such a folder, starts the copy of itself from there, and that copy starts the daemon under a sandbox root.
// Run as another user, the live scene says why it cannot start and the browser test skips its check.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Formatting/ClockTime.h"
#include "MirelundCore/Text/PlatformWords.h"
#include "AppFeature/Sessions/ActiveSessionViewState.h"
#include "AppFeature/Sessions/SessionDraft.h"
#include "AppFeature/Sessions/SessionSetupModel.h"
#include "AppFeature/Sessions/SessionSetupView.h"
#include "DaemonClient/AppEnvironment.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/WorkingOrb.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/CodeSigning/NonDumpable.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Ui/View.h"

#include "PageFixture.h"
#include "SandboxDaemon.h"

#include <boost/asio/co_spawn.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

using namespace mirelund;
using namespace mirelund::platform;
using app::SessionSetupView;
using fixtures::exhibitID;
namespace fs = std::filesystem;

// Handed to LiveSandbox at the start of main, which is its one use here.
constexpr const char* kInstalledVariable = "MIRELUND_SESSION_FIXTURE_FOLDER";
// The exhibits' times are worked out in UTC whatever the machine's zone, so their texts are the
// same everywhere. This must stay above kNow: both are set up before main in the order they are
// declared, and kNow is computed through this calendar.
const auto kCalendar = *Calendar::inZone("UTC");
// Thursday 2026-01-15 10:00 UTC: every exhibit's clock times are read from here.
const Date kNow = *kCalendar.date({2026, 1, 15}, 10, 0);

// The real time, for the live scene alone. The exhibits take kNow instead, so that what they show
// doesn't change from run to run. Going through a duration of double keeps the fraction of the
// second.
Date wallNow() {
    return Date::fromUnixSeconds(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Besides being called here, it is passed as a function to the running card, both for the exhibits
// and in the live scene, so the live card's times are in UTC as well.
std::string clockTime(Date date) { return app::ClockTime::text(date, "en_GB", kCalendar); }

// A form with the first list chosen and 30 minutes picked. The other helpers start from a copy of
// it and change what their state needs. The numbers 12 and 1800 recur in hand-written sentences
// below, so a change to the first list or to the chosen length has to be made in those texts too.
SessionSetupView::Form exhibitForm(std::size_t lists = 3) {
    static const char* kNames[] = {"Social", "News", "Shopping", "Video", "Games", "Sports", "Forums", "Mail"};
    static const char* kSymbols[] = {"person.2.fill",       "newspaper.fill", "cart.fill",    "play.rectangle.fill",
                                     "gamecontroller.fill", "figure.run",     "message.fill", "envelope.fill"};
    SessionSetupView::Form form;
    form.listsTitle = "What to block";
    form.durationTitle = "How long";
    form.breaksTitle = "Breaks";
    for (std::size_t i = 0; i < lists; ++i) {
        // The tints repeat once they run out, so the number of lists may exceed the number of
        // tints.
        const auto tint = app::ListTints::allCases[i % app::ListTints::allCases.size()];
        // From the ninth list on the eight names come round again with a number: index 8 gives
        // "Social 2" and index 23 gives "Mail 3". The symbols repeat in step with them.
        const std::string name = std::string(kNames[i % 8]) + (i < 8 ? "" : " " + std::to_string(i / 8 + 1));
        // IDs start at 1 and pass through one byte, so they stay distinct for the 3 and 24 lists
        // used here but would repeat in a form of more than 256. The last value grows by 7 a list:
        // 12, 19, 26.
        form.lists.push_back({exhibitID(static_cast<unsigned char>(i + 1)),
                              name,
                              {kSymbols[i % 8], tint},
                              i == 0,
                              true,
                              "",
                              static_cast<long>(12 + i * 7)});
    }
    // Fixed text, not derived from the lists: it has to name the list that the loop turned on, and
    // the caption after it has to give that list's 12 sites.
    form.startSentence = "Block Social for 30 minutes";
    form.listsCaption = app::BreakChoice::Summary{"12 sites"};
    form.listsEnabled = true;
    // The chips come from the application's own presets. The one equal to 1800 seconds is turned
    // on; if no preset had that value, no chip would be on and the sentences would contradict the
    // row.
    for (const double preset : app::SessionDraft::presets)
        form.durations.push_back({preset, app::SessionDraft::brief(preset), preset == 1800});
    form.durationsEnabled = true;
    form.customEnabled = true;
    // Computed once and used again in the line below, so that the two places that show the end
    // cannot disagree.
    form.endsAround = clockTime(app::SessionDraft::endsAround(1800, kNow));
    form.durationLine = "30 minutes \u00B7 ends around " + form.endsAround;
    form.changeTitle = "Change\u2026";
    // Chips and caption are made by the application's own type from its first break pattern, for
    // the same 1800 seconds as the chosen chip.
    const app::BreakChoice breaks{BreakPattern::presets[0], 1800};
    form.breaks = breaks.chips();
    form.breaksCaption = breaks.caption();
    form.breaksEnabled = true;
    form.control = SessionSetupView::Start{"Start session", false, true};
    return form;
}

// The second member is the notice beside the content. It is empty here; the exhibits without lists
// build their state directly, and one of them fills it in.
SessionSetupView::ViewState inPopover(SessionSetupView::Form form) {
    return {SessionSetupView::ViewState::FormContent{std::move(form)}, std::nullopt};
}

SessionSetupView::ViewState inSheet(SessionSetupView::Form form) {
    return {SessionSetupView::ViewState::SheetForm{std::move(form)}, std::nullopt};
}

// The form while it puts a question: the lists can no longer be changed and the given control
// takes the place of the start button. The length and break rows stay as exhibitForm left them.
SessionSetupView::Form asking(SessionSetupView::Control control) {
    auto form = exhibitForm();
    form.listsEnabled = false;
    form.control = std::move(control);
    return form;
}

// Only the failed kind is given a text by the exhibits; asking and waiting leave it empty.
SessionSetupView::Control filterQuestion(app::FilterProgress::Kind kind, std::string text = {}) {
    return SessionSetupView::NeedsFilter{
        "Mirelund\u2019s network filter isn\u2019t on, so Slack would stay online. A block "
        "can\u2019t be ended once it starts, so decide now.",
        true, app::FilterProgress{kind, std::move(text)}};
}

// Two hours, 7200 seconds. Callers of running() choose what remains and what is consumed by hand,
// and the two should add up to about this total. The ID 99 keeps clear of the IDs the lists use.
SessionState exhibitSession(std::vector<BreakWindow> breaks = {}) {
    SessionState session;
    session.id = exhibitID(99);
    session.domains = {"social.example", "video.example", "news.example"};
    session.totalDuration = 7200;
    session.breaks = std::move(breaks);
    return session;
}

app::SessionLists exhibitLists(std::vector<std::string> names) {
    app::SessionLists lists;
    // Each name is copied here because the whole vector is moved into the result after the loop;
    // moving it sooner would leave nothing to index. The IDs are numbered from 1, as in
    // exhibitForm.
    for (std::size_t i = 0; i < names.size(); ++i)
        lists.lists.push_back({exhibitID(static_cast<unsigned char>(i + 1)),
                               names[i],
                               {"a.example"},
                               {},
                               std::nullopt,
                               std::nullopt,
                               std::nullopt});
    lists.names = std::move(names);
    return lists;
}

// Pins the present to kNow, so the end time on the card follows from `remaining` alone: with 2400
// seconds left, the session ends at 10:40.
app::ActiveSessionView::ViewState running(const SessionState& session, double remaining, double consumed,
                                          const app::SessionLists& lists) {
    return app::ActiveSessionView::ViewState(session, remaining, consumed, lists, kNow, clockTime,
                                             BreakCutStatus::unavailable);
}

// Amounts are in seconds beside their labels. Two are on and one is off, so that one exhibit shows
// both looks along with a note.
app::ExtendRow::ViewState offers() {
    app::ExtendRow::ViewState row;
    row.title = "Extend";
    row.amounts = {{900, "+15m", true}, {1800, "+30m", true}, {3600, "+1h", false}};
    row.notes = {"\u201CEvenings\u201D starts at 18:00."};
    return row;
}

// The view is already framed to the width of its surface by the time it is stored, so the page can
// lay out popover and sheet exhibits alike.
struct Exhibit {
    std::string name;
    ui::Node view;
};

// The empty second member is where LiveSetup::scene passes its action handler: an exhibit only
// shows a state, and pressing its controls reaches no model.
ui::Node setup(SessionSetupView::ViewState state) { return ui::view(SessionSetupView{std::move(state), {}}); }
ui::Node card(app::ActiveSessionView::ViewState state) {
    return ui::view(app::ActiveSessionView{std::move(state), {}});
}

// The popover is about 320 points wide; the "New block" sheet 620, less its padding.
std::vector<Exhibit> sessionExhibits() {
    using Kind = app::FilterProgress::Kind;
    std::vector<Exhibit> shown;
    // Fixes the width only; with no height given, each exhibit is as tall as its content.
    const auto popover = [&](std::string name, ui::Node view) {
        shown.push_back({std::move(name), std::move(view).frame(320, std::nullopt, ui::Alignment::topLeading())});
    };
    popover("setup", setup(inPopover(exhibitForm())));
    // One length of an hour and a half, written in several units that must agree: 90 minutes for
    // the time field, 5400 seconds for the chip and the end time, and words in the duration line.
    auto custom = exhibitForm();
    custom.customTime = app::SessionDraft::timeOfDay(90, kCalendar);
    custom.typedDuration = SessionSetupView::DurationChip{5400, "1h30m", true};
    // Turns off the chip that exhibitForm turned on, so that the typed length is the only one
    // chosen. This relies on 1800 seconds being the second preset.
    custom.durations[1].isOn = false;
    custom.changeTitle = "Done";
    custom.endsAround = clockTime(app::SessionDraft::endsAround(5400, kNow));
    custom.durationLine = "1 hour 30 minutes \u00B7 ends around " + custom.endsAround;
    custom.control = SessionSetupView::Start{"Starting\u2026", true, false};
    // Held still, so that the page is not sent a frame of the orb and the shimmer sixty times a second.
    popover("setup-custom-starting", setup(inPopover(custom))
                                         .environment(design::orbFrozenTime, std::optional<double>(0.6))
                                         .environment([](ui::EnvironmentValues& e) { e.reduceMotion = true; }));
    popover("setup-confirming", setup(inPopover(asking(SessionSetupView::Confirming{
                                    "Block 12 sites for 30 minutes, with one 5\u2011minute break, around 10:25?",
                                    "The breaks happen on their own, and can't be moved or skipped."}))));
    popover("setup-filter", setup(inPopover(asking(filterQuestion(Kind::asking)))));
    popover("setup-filter-waiting", setup(inPopover(asking(filterQuestion(Kind::waitingForApproval)))));
    popover("setup-filter-failed",
            setup(inPopover(asking(
                filterQuestion(Kind::failed, "The filter didn\u2019t turn on. macOS said: \u201CDenied.\u201D")))));
    popover("setup-no-lists",
            setup({SessionSetupView::ViewState::NoLists{}, "The background component isn't answering."}));
    // Unlike the popover helper, this also switches on the window layout, set outside the frame so
    // that it applies to the whole view within.
    const auto sheet = [&](std::string name, ui::Node view) {
        shown.push_back({std::move(name), std::move(view)
                                              .frame(584, std::nullopt, ui::Alignment::topLeading())
                                              .environment(design::usesWindowLayout, true)});
    };
    sheet("sheet", setup(inSheet(exhibitForm())));
    // Three rounds of the eight names, enough to show how the sheet copes with a long list.
    sheet("sheet-many-lists", setup(inSheet(exhibitForm(24))));
    sheet("sheet-confirming",
          setup(inSheet(asking(SessionSetupView::Confirming{"Block 12 sites for 30 minutes?", {}}))));
    sheet("sheet-no-lists", setup({SessionSetupView::ViewState::SheetNoLists{}, std::nullopt}));

    // A fraction of a second is left in, so that the card is shown a remaining time that isn't
    // whole, as a running session would give it.
    auto plain = running(exhibitSession(), 5399.2, 1800, exhibitLists({"Social"}));
    plain.extend = offers();
    popover("running", card(plain));
    // Each break is its start and its length in seconds from the session's start. At 3700 consumed
    // the session is inside the second, which runs from 3300 to 3900; 3500 remaining completes the
    // 7200.
    auto scheduled = exhibitSession({{1500, 300}, {3300, 600}});
    scheduled.scheduleName = "Mornings";
    auto onBreak = running(scheduled, 3500, 3700, exhibitLists({"Social", "News", "Video"}));
    onBreak.appsWarning = "Blocked apps can reach the internet right now. Your sites are still blocked.";
    onBreak.extend = offers();
    popover("running-break", card(onBreak));
    // The sentence below follows from these numbers: 2400 seconds after 10:00 is 10:40, and 30
    // minutes more gives 11:10. Change one and the other has to follow.
    auto asked = running(exhibitSession(), 2400, 4800, app::SessionLists::none());
    // The confirmation takes the place of the row of offers: `extend` shows one or the other, so
    // this card has no amounts.
    asked.extend =
        app::ExtendConfirmation::ViewState{"Extend by 30 minutes?",
                                           {"3 sites stay blocked until 11:10. Time you add can't be taken back."},
                                           "Extending\u2026",
                                           true};
    popover("running-confirm", card(asked));
    return shown;
}

// Builds the nodes afresh at each call, which gives the light and the dark host a tree of their
// own.
ui::Node exhibitPage() { return fixtures::exhibitPage(sessionExhibits()); }

// A coroutine that finishes as soon as it is awaited. It stands in for the filter's steps and for
// what follows a start, so that the live scene needs neither a real filter nor a window to close.
boost::asio::awaitable<void> nothingAfterStart() { co_return; }

// The set-up form over a real set-up model whose session calls reach the sandbox daemon; once the daemon
// answers with a session, the running card shows it.
class LiveSetup {
public:
    LiveSetup(fixtures::PageFixture& fixture, const SystemRoot& root)
        : values_(DependencyValues(
                      {DependencyContext::live, fixture.main, fixture.tasks, reportingTo(fixture.logger("issues"))})
                      .with(app::appEnvironment,
                            app::AppEnvironment{
                                root,
                                [](std::string label) { return std::make_unique<LiveSerialQueue>(std::move(label)); },
                                std::make_shared<StderrLogSink>(LogLevel::error),
                            })),
          tasks_(fixture.tasks), shared_(domain_, fixture.main, fixture.logger("preferences")),
          monitor_(
              std::make_shared<app::SessionMonitor>(values_[app::daemonSession], app::SessionDoorbellClient::test())),
          model_({
              .shared = shared_,
              .lists = [] { return liveLists(); },
              .daemon = values_[app::daemonSession],
              .monitor = monitor_,
              .date = wallNow,
              .appBuild = MIRELUND_BUILD_NUMBER,
              .filter = {.state = [] { return app::FilterTurnOn::State{}; },
                         .readConfiguration = nothingAfterStart,
                         .readExtension = nothingAfterStart,
                         .askForUpdateIfNeeded = nothingAfterStart,
                         .turnOn = [] {},
                         .awaitRequest = nothingAfterStart},
              .notifications = app::UserNotificationClient::preview(),
              .locale = "en_GB",
              .calendar = kCalendar,
          }) {
        model_.reconcileSelection();
    }

    [[nodiscard]] ui::Node scene() {
        // The reader is used for its closure, not for the size, which is ignored: the content is
        // worked out when the closure runs, so it can turn from form to card without a new host.
        // The closure holds `this`, so the host showing the scene has to go before this object
        // does.
        return ui::geometryReader([this](ui::Size) -> ui::Node {
                   const auto lists = liveLists();
                   if (const auto& session = monitor_->session()) {
                       // Held at zero, because the consumed time can pass the total: 1800 of
                       // 1800.5 seconds consumed would otherwise leave a negative remainder.
                       const double left = std::max(session->totalDuration - session->consumed, 0.0);
                       return card(app::ActiveSessionView::ViewState(
                           *session, left, session->consumed, app::SessionLists::resolve(*session, {}, {}, lists),
                           wallNow(), clockTime, std::nullopt));
                   }
                   // The form is asked of the model again at each pass, with the time of that
                   // moment, and what the user does on it comes back through perform().
                   return ui::view(SessionSetupView{inPopover(model_.form(lists, wallNow(), true)),
                                                    [this](SessionSetupView::ViewAction action) { perform(action); }});
               })
            .frame(320, std::nullopt, ui::Alignment::topLeading())
            .padding(10);
    }

private:
    // Each call builds new lists, but with the same IDs, so a selection made from one call's lists
    // still matches those of the next, and the running card can resolve the session against them.
    static std::vector<app::Blocklist> liveLists() {
        return {
            {exhibitID(1), "Social", {"social.example", "video.example"}, {}, std::nullopt, std::nullopt, std::nullopt},
            {exhibitID(2), "News", {"news.example"}, {}, std::nullopt, std::nullopt, std::nullopt}};
    }

    // Called from the view, which cannot wait: the model's work is started on the task queue and
    // this returns at once. An exception from it ends in the handler, which reports it on standard
    // error, and the page goes on serving.
    void perform(SessionSetupView::ViewAction action) {
        boost::asio::co_spawn(tasks_.executor(),
                              model_.perform(std::move(action), true, [] { return nothingAfterStart(); }),
                              [](std::exception_ptr failure) {
                                  if (failure) std::cerr << "a set-up action failed\n";
                              });
    }

    // The order of these members matters, since they are built from the top and destroyed from the
    // bottom. The monitor and the model take clients from values_, shared_ is built on domain_,
    // and the model uses both shared_ and monitor_, so it comes last.
    DependencyValues values_;
    const TaskQueue& tasks_;
    // Held in memory, so every run starts without saved choices and leaves none behind.
    InMemoryPreferencesDomain domain_;
    SharedValues shared_;
    std::shared_ptr<app::SessionMonitor> monitor_;
    app::SessionSetupModel model_;
};

} // namespace

// The sandbox comes first because its outcome decides what the live scene shows. The hosts are
// then built on the main queue, served until the input closes, and taken down on the same queue
// before the sandbox ends.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: SessionViewsFixture <address file> <assets folder>\n";
        return 2;
    }
    fixtures::LiveSandbox sandbox(argv, kInstalledVariable, "SessionViewsFixture", MIRELUND_VIRTUAL_CLOCK_DAEMON,
                                  MIRELUND_PF_TOOL);
    fixtures::PageFixture fixture;
    // Set before the hosts are started, so that their first content already has these words.
    fixture.wording = &PlatformWords::forLinux;
    std::unique_ptr<ui::ViewHost> light;
    std::unique_ptr<ui::ViewHost> dark;
    std::unique_ptr<ui::ViewHost> live;
    std::unique_ptr<LiveSetup> liveSetup;
    // The hosts are made on the main queue but owned out here, since they have to last through
    // serve(), which gets plain pointers to them.
    fixture.onMain([&] {
        // On a 24-hour clock, so that the custom length reads as hours and minutes rather than a time of day.
        auto host = [&](ui::ColorScheme scheme, ui::Node root) {
            return fixture.startedHost(fixtures::PageFixture::environmentIn(scheme), std::move(root));
        };
        light = host(ui::ColorScheme::light, exhibitPage());
        dark = host(ui::ColorScheme::dark, exhibitPage());
        // Both are needed: no reason against it, and a root to work in. Otherwise a page giving
        // the reason takes the scene's place, so "live" has something to serve either way.
        if (sandbox.why.empty() && sandbox.systemRoot) {
            liveSetup = std::make_unique<LiveSetup>(fixture, *sandbox.systemRoot);
            live = host(ui::ColorScheme::light, liveSetup->scene());
        } else {
            live = host(ui::ColorScheme::light, fixtures::liveUnavailable("The live form", sandbox.why));
        }
    });
    const int status =
        fixture.serve(argv, {{"light", light.get()}, {"dark", dark.get()}, {"live", live.get()}}, "Mirelund sessions");
    // The live host goes before liveSetup because its scene calls into that object. The hosts must
    // not go before serve() has returned, as it works with their pointers.
    fixture.onMain([&] {
        live.reset();
        liveSetup.reset();
        light.reset();
        dark.reset();
    });
    // Comes after liveSetup is gone, so that this program's clients have been let go before the
    // sandbox they talk to. The status was kept from serve() and is what the program returns.
    sandbox.end();
    return status;
}
