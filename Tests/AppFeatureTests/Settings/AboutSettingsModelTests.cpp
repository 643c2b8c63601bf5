// The About pane's model over a scripted updater: the status line in each state (a session holding an update
// back included), the test feed's notice, and the acknowledgements sheet opened, moved and closed.

#include "AppFeature/Settings/AboutSettingsModel.h"
#include "AppFeature/Settings/Acknowledgement.h"
#include "AppFeature/Updates/UpdaterEventHub.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using AboutLine = AboutSettings::UpdatesLine;
using AboutAction = AboutSettings::ViewAction;

// The expected texts hold a clock time, so the zone is fixed here: Date{0} reads as 12:00 AM on
// Jan 1, 2001 in UTC, but in a machine's own zone it could read as another hour or even the day
// before.
const Calendar kAboutUTC = *Calendar::inZone("UTC");

// A real updates model and session monitor around scripted updater callbacks. The callbacks that
// act append a word to calls, so a test can compare what the pane asked for, and in what order.
// Several of them capture this, so a world has to stay where it was built: in a copy they would
// still write to the first one.
struct AboutWorld {
    UpdaterEventHub hub;
    std::vector<std::string> calls;
    // Read through a callback at the time of asking, so a test can change the feed after the model
    // is built.
    UpdateFeed feed = UpdateFeed::ours();
    std::shared_ptr<SessionMonitor> monitor = std::make_shared<SessionMonitor>(
        DaemonSessionClient::test([](std::string_view) {}), SessionDoorbellClient::test());
    // Members are initialised in the order they are declared. The monitor has to stand above this
    // one, which takes it as an argument, and the model below, which takes updates.
    std::shared_ptr<UpdatesModel> updates = std::make_shared<UpdatesModel>(UpdatesModel::Dependencies{
        {
            .start = [this] { calls.push_back("start"); },
            .checkForUpdates = [this] { calls.push_back("check"); },
            .events = [this] { return hub.stream(); },
            .automaticallyChecks = [] { return true; },
            .setAutomaticallyChecks = [this](bool on) { calls.push_back(on ? "automatic on" : "automatic off"); },
            .lastCheckDate = [] { return std::optional<Date>(); },
            .feed = [this] { return feed; },
        },
        monitor,
        "2.3",
        "230"});
    AboutSettingsModel model{updates};

    // Takes a fresh view state at each call, so the text follows what has been applied since the
    // last one. Locale and zone are fixed to match the literals in the tests.
    [[nodiscard]] std::string line() const { return model.viewState().updatesText("en_US", kAboutUTC); }
};

TEST(AboutSettingsLine, SaysWhereCheckingStands) {
    // The second value is canShow. The held back case reuses the headline with false, and that
    // flag alone adds "after this session" to the text.
    const UpdatesModel::Waiting waiting{"Mirelund 2.4 is available", true};
    struct Case {
        const char* name;
        AboutLine line;
        std::string text;
    };
    // The values of a line are its case, the last check's date, the waiting update and the
    // failure's reason. The default line, written {}, has to read as never checked. The time is
    // followed by a narrow no-break space, U+202F, so an ordinary space in the literal would fail
    // the comparison.
    const Case cases[] = {
        {"up to date, never finished a check", {AboutLine::Case::upToDate, std::nullopt, {}, {}}, "You're up to date"},
        {"up to date",
         {AboutLine::Case::upToDate, Date{0}, {}, {}},
         "You're up to date \u00B7 last checked Jan 1, 2001, 12:00\u202FAM"},
        {"an update to show", {AboutLine::Case::available, std::nullopt, waiting, {}}, "Mirelund 2.4 is available"},
        {"an update held back",
         {AboutLine::Case::available, std::nullopt, {waiting.headline, false}, {}},
         "Mirelund 2.4 is available \u2014 after this session"},
        {"failed",
         {AboutLine::Case::failed, std::nullopt, {}, "the feed is unreachable"},
         "Couldn't check: the feed is unreachable"},
        {"never checked", {}, "Not checked yet"},
        {"checking", {AboutLine::Case::checking, std::nullopt, {}, {}}, "Checking\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The line is set straight into a view state, with no model behind it, so this loop tests
        // the wording alone.
        AboutSettings::ViewState state;
        state.updates = c.line;
        EXPECT_EQ(state.updatesText("en_US", kAboutUTC), c.text);
    }
}

TEST(AboutSettingsLine, AnUpdateDuringASessionWaitsAndComesBackWhenItEnds) {
    AboutWorld world;
    // Applied straight to the model and not sent through the hub, so the update is in place before
    // the session starts.
    world.updates->apply(UpdaterEvent::updateWaiting({240, "2.4", false}));
    SessionState running;
    running.totalDuration = 3600;
    world.monitor->adopt(running);
    // A snapshot: it doesn't follow the monitor, which is why it is taken again once the session
    // has ended.
    auto state = world.model.viewState();
    EXPECT_EQ(world.line(), "Mirelund 2.4 is available \u2014 after this session");
    EXPECT_FALSE(state.canCheckNow);
    EXPECT_FALSE(state.updates.waiting.canShow);
    world.model.perform({AboutAction::Case::showUpdate});
    // Ends the session. The update isn't applied a second time, so the line below shows that the
    // model kept it while it was held back.
    world.monitor->adopt(std::nullopt);
    state = world.model.viewState();
    EXPECT_EQ(world.line(), "Mirelund 2.4 is available");
    EXPECT_TRUE(state.canCheckNow && state.updates.waiting.canShow);
    world.model.perform({AboutAction::Case::showUpdate});
    world.model.perform({AboutAction::Case::setAutomaticallyChecks, false});
    // Two presses of showUpdate stand against a single "check": the one made during the session
    // left no trace.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"start", "check", "automatic off"}))
        << "showing during the session asks nothing";
}

TEST(AboutSettingsFeed, ATestFeedIsNamedAsStoredUntilThePaneShowsAgain) {
    AboutWorld world;
    EXPECT_EQ(world.model.viewState().feedNotice, std::nullopt);
    // The capitals in Appcast.XML show that the notice repeats the address as stored, without
    // lowering its case.
    world.feed = UpdateFeed::thisMac("http://127.0.0.1:8000/Appcast.XML");
    world.model.perform({AboutAction::Case::appeared});
    EXPECT_EQ(world.model.viewState().feedNotice,
              "Updates are read from a test feed on this Mac, http://127.0.0.1:8000/Appcast.XML, not from Mirelund. To "
              "switch back: defaults delete com.example.mirelund.app MirelundFeedURL");
    // Changing the feed alone doesn't alter the notice. The model takes it up with the appeared
    // action, so the old text stays until that is performed below.
    world.feed = UpdateFeed::ours();
    EXPECT_TRUE(world.model.viewState().feedNotice.has_value()) << "kept until the pane comes on screen again";
    world.model.perform({AboutAction::Case::appeared});
    EXPECT_EQ(world.model.viewState().feedNotice, std::nullopt);
}

TEST(AboutSettingsAcknowledgements, TheSheetOpensOnTheFirstMovesWithTheSelectionAndClosesForGood) {
    const auto shown = Acknowledgement::shown();
    // An assertion that ends the test, because shown[1] is read below and the list needs a second
    // entry for that.
    ASSERT_GE(shown.size(), 2U);
    AboutWorld world;
    EXPECT_EQ(world.model.viewState().acknowledgementsSummary,
              std::to_string(shown.size()) + " components, with their licence texts");
    const auto sheet = [&world] { return world.model.viewState().acknowledgementsSheet; };
    // The false only fills the place of the switch's value, which the setAutomaticallyChecks
    // action uses, so that the sheet's own action can follow as the third value.
    const auto select = [&world](std::string name) {
        world.model.perform(
            {AboutAction::Case::acknowledgements, false, AcknowledgementsSheet::ViewAction::select(std::move(name))});
    };

    // Chosen while no sheet is open, as when a click arrives after the sheet has closed. It must
    // not open one.
    select(shown[1].name);
    EXPECT_EQ(sheet(), std::nullopt) << "a late choice opens nothing";
    world.model.perform({AboutAction::Case::showAcknowledgements});
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->selected, shown[0]);
    EXPECT_EQ(sheet()->acknowledgements.size(), shown.size());
    select(shown[1].name);
    EXPECT_EQ(sheet()->selected, shown[1]);
    // An unknown name falls back to the first notice. It neither keeps the earlier choice,
    // shown[1], nor leaves the sheet without a selection.
    select("no such work");
    EXPECT_EQ(sheet()->selected, shown[0]);
    world.model.perform({AboutAction::Case::acknowledgements, false, AcknowledgementsSheet::ViewAction::done()});
    EXPECT_EQ(sheet(), std::nullopt);
    // Opened once more so that the pane's return, and not the done action, is what closes it this
    // time.
    world.model.perform({AboutAction::Case::showAcknowledgements});
    world.model.perform({AboutAction::Case::appeared});
    EXPECT_EQ(sheet(), std::nullopt) << "coming back to the pane closes the sheet";
}

} // namespace
} // namespace mirelund::app
