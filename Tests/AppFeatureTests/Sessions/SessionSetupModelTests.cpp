/*
 * Drives the setup model from a user's taps to stored preferences, daemon requests and the state
 * shown on screen. The fixture joins one model to a manual clock, an in-memory preferences domain
 * and scripted clients for the daemon, the network filter and notifications. Tests queue daemon
 * answers, perform actions on the main task queue, and compare a shared log of effects with the
 * expected order. Because model, preferences and log persist within a test, later steps build on
 * earlier ones, and the log is cleared wherever only new effects count.
 */
#include "AppFeature/Sessions/SessionSetupModel.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirelund::app {
namespace {
namespace setup_model_tests {

using namespace std::chrono_literals;
using platform::Shared;
using platform::testing::ManualClock;
using platform::testing::TaskProbe;
using testing::makeList;
using Answer = DaemonResult<std::optional<SessionState>>;
using Tap = SessionSetupView::Tap;
using Step = FilterTurnOn::Step;

const auto kUtc = *Calendar::inZone("UTC");
// A fixed present, so that texts worked out from it, such as an end around 12:00 for a two-hour
// session, stay the same on every run.
const Date kNow = *kUtc.date({2026, 1, 15}, 10, 0);
const AppRule kSlack{"com.slack", "A1B2C3D4E5", "Slack"};

// The answer is taken by value so that it is stored in the coroutine frame. A reference could
// dangle, because the body runs only when the result is awaited.
boost::asio::awaitable<Answer> answering(Answer answer) { co_return answer; }
boost::asio::awaitable<void> nothing() { co_return; }

// Holds the model and everything it talks to. Members are initialized in the order of their
// declaration, so the queue, preferences and lists must stay above the monitor and the model,
// whose initializers use them. The clients capture this object, which lets a test change a field
// and have the next call see it.
class SetupWorld : public ::testing::Test {
protected:
    ManualClock clock;
    std::unique_ptr<platform::SerialQueue> queue = clock.makeQueue("main");
    platform::TaskQueue main{*queue};
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues shared{domain, *queue,
                                  platform::Logger(std::make_shared<platform::testing::CaptureLogSink>(), "t", "p")};
    Blocklist empty = makeList("Empty", {}, {}, 1);
    Blocklist social = makeList("Social", {"social.com"}, {kSlack}, 2);
    Blocklist news = makeList("News", {"news.com", "more.com"}, {}, 3);
    Blocklist apps = makeList("Apps", {}, {kSlack}, 4);
    std::vector<Blocklist> lists{empty, social, news, apps};
    // Daemon answers, taken from the front, one for each start request. When it is empty, a
    // request fails with a connection error.
    std::deque<Answer> starts;
    // The order of outside calls as the model makes them. Some scripted calls leave no entry, such
    // as reading the extension, so a missing entry for those proves nothing.
    std::vector<std::string> effects;
    FilterTurnOn::State filterState;
    // What turning the filter on leads to. Only the value on also marks the configuration as on;
    // restart and notSetUp leave it off.
    Step stepAfterTurnOn = Step::on;
    // How long the installer's request takes to answer; zero answers at once.
    platform::Duration requestTakes{};
    NotificationPermission permission = NotificationPermission::notAsked;
    std::shared_ptr<SessionMonitor> monitor = std::make_shared<SessionMonitor>(daemon(), SessionDoorbellClient::test());
    SessionSetupModel model{{
        .shared = shared,
        .lists = [this] { return lists; },
        .daemon = daemon(),
        .monitor = monitor,
        .date = [] { return kNow; },
        .appBuild = "7",
        .filter = filter(),
        .notifications = notifications(),
        .locale = "de_DE",
        .calendar = kUtc,
    }};

    [[nodiscard]] DaemonSessionClient daemon() {
        auto client = DaemonSessionClient::test([](std::string_view) {});
        // Not a coroutine itself, so the effect is logged and the answer taken at the moment of
        // the call, before anything is awaited. An entry such as "start 1 sites 0 apps 1800" gives
        // the number of domains, the number of app rules and the whole seconds.
        client.startSession = [this](std::vector<std::string> domains, double duration,
                                     std::optional<BreakPattern> breaks, std::vector<AppRule> rules) {
            effects.push_back("start " + std::to_string(domains.size()) + " sites " + std::to_string(rules.size()) +
                              " apps " + std::to_string(static_cast<int>(duration)) + (breaks ? " breaks" : ""));
            Answer answer = std::unexpected(DaemonRequestError(DaemonConnectionError{}));
            if (!starts.empty()) {
                answer = starts.front();
                starts.pop_front();
            }
            return answering(answer);
        };
        return client;
    }

    [[nodiscard]] UserNotificationClient notifications() {
        auto client = UserNotificationClient::test([](std::string_view) {});
        client.permission = [this]() -> boost::asio::awaitable<NotificationPermission> { co_return permission; };
        // A coroutine lambda reads its captures through the closure object, which therefore has to
        // outlive the awaitable. The request is always denied here, and the new permission is
        // stored so that a later read agrees with it.
        client.requestAuthorization = [this]() -> boost::asio::awaitable<bool> {
            effects.emplace_back("asked for permission");
            permission = NotificationPermission::denied;
            co_return false;
        };
        return client;
    }

    [[nodiscard]] FilterTurnOn filter() {
        // The comma expression logs the call and then returns an awaitable that finishes at once.
        return {
            .state = [this] { return filterState; },
            .readConfiguration = [this] { return effects.emplace_back("read configuration"), nothing(); },
            .readExtension = [] { return nothing(); },
            .askForUpdateIfNeeded = [] { return nothing(); },
            .turnOn =
                [this] {
                    effects.emplace_back("turn on");
                    filterState.step = stepAfterTurnOn;
                    filterState.configurationIsOn = stepAfterTurnOn == Step::on;
                },
            .awaitRequest = [this] { return lateRequest(); },
        };
    }

    // With a zero duration this finishes without touching the clock, so the action can complete in
    // one run of the ready tasks. Otherwise it stays suspended until the clock is advanced.
    boost::asio::awaitable<void> lateRequest() {
        if (requestTakes > platform::Duration{}) co_await main.sleep(requestTakes);
    }

    // Returns the action without running it, for tests that need to hold it half done. The flag
    // says whether the daemon takes a session at the moment.
    [[nodiscard]] boost::asio::awaitable<void> performing(SessionSetupView::ViewAction action, bool takes = true) {
        return model.perform(std::move(action), takes, [this] {
            effects.emplace_back("after start");
            return nothing();
        });
    }

    // Runs an action to its end without moving the clock, and fails if it is still waiting. An
    // action that depends on a late installer must be probed by hand instead.
    void perform(SessionSetupView::ViewAction action, bool takes = true) {
        TaskProbe<void> probe(main, performing(std::move(action), takes));
        clock.runReady();
        EXPECT_TRUE(probe.ended());
    }

    [[nodiscard]] std::optional<std::vector<std::string>> storedIDs() { return Shared(shared, selectedListIDs).get(); }

    [[nodiscard]] SessionState started() {
        SessionState state;
        state.id = Uuid::random();
        state.domains = {"social.com"};
        state.totalDuration = 1800;
        return state;
    }
};

TEST_F(SetupWorld, KeepsTheChoiceInThePreferences) {
    perform(Tap::listsChanged);
    EXPECT_EQ(storedIDs(), std::vector{social.id.text()}) << "a first launch chooses the first list with content";
    // The newer key has to be cleared first, since the legacy one is read only while the newer is
    // absent.
    Shared(shared, selectedListIDs).set(std::nullopt);
    Shared(shared, selectedListID).set(news.id.text());
    EXPECT_EQ(model.draft().listIDs, std::set{news.id}) << "the legacy list while nothing newer is stored";
    perform(SessionSetupView::ListChipTapped{social.id});
    auto ids = std::vector{social.id.text(), news.id.text()};
    // Uuid order is not relied on: the model stores the texts sorted, so the expected texts are
    // sorted too.
    std::ranges::sort(ids);
    EXPECT_EQ(storedIDs(), ids) << "sorted upper-case texts";
    perform(SessionSetupView::ListChipTapped{social.id});
    perform(SessionSetupView::ListChipTapped{social.id});
    EXPECT_EQ(storedIDs(), ids) << "tapping twice restores the same text";

    Shared(shared, selectedListIDs).set(std::vector<std::string>{});
    EXPECT_TRUE(model.draft().listIDs.empty()) << "an empty array wins over the legacy list";
    // Contrast with the first step of this test: absent ids are replaced by the first list with
    // content, but a stored empty array is left alone.
    perform(Tap::listsChanged);
    EXPECT_EQ(storedIDs(), std::vector<std::string>{}) << "an empty choice made by the user stays";

    perform(SessionSetupView::BreakChipTapped{BreakPattern::presets[0]});
    EXPECT_EQ(Shared(shared, selectedBreaks).get(), "25+5");
    // Choosing no breaks removes the stored key instead of writing a special value.
    perform(SessionSetupView::BreakChipTapped{std::nullopt});
    EXPECT_EQ(Shared(shared, selectedBreaks).get(), std::nullopt);
}

TEST_F(SetupWorld, EditsTheLengthWithChipsAndTheCustomEditor) {
    const Date midnight = *kUtc.date({2000, 1, 1}, 0, 0);
    // Midnight would mean zero minutes, so it is raised to one minute and the draft becomes 60 s.
    perform(SessionSetupView::CustomTimeChanged{midnight});
    EXPECT_EQ(Shared(shared, customMinutes).get(), 1);
    EXPECT_EQ(model.draft().duration, 60);
    perform(SessionSetupView::CustomTimeChanged{midnight + 1439 * 60});
    EXPECT_EQ(Shared(shared, customMinutes).get(), 1439);
    EXPECT_EQ(model.draft().duration, 86'340);

    // 5430 s is 90.5 minutes. Opening the editor fills it with 90 whole minutes but leaves the
    // draft alone, so closing it without a change keeps 5430 rather than 5400.
    perform(SessionSetupView::DurationChipTapped{5430});
    perform(Tap::changeDurationTapped);
    EXPECT_TRUE(model.isChangingDuration());
    EXPECT_EQ(Shared(shared, customMinutes).get(), 90);
    perform(Tap::changeDurationTapped);
    EXPECT_FALSE(model.isChangingDuration());
    EXPECT_EQ(model.draft().duration, 5430);
    perform(Tap::changeDurationTapped);
    perform(SessionSetupView::DurationChipTapped{3600});
    EXPECT_FALSE(model.isChangingDuration()) << "a chip closes the editor";
    EXPECT_EQ(model.draft().duration, 3600);
}

// The rows form one continuous story on the same model, so each starts from the control and error
// the previous one left. Moving or removing a row changes what the later ones should see.
TEST_F(SetupWorld, TheFootFollowsItsTable) {
    perform(SessionSetupView::ListChipTapped{social.id});
    struct Row {
        const char* name;
        SessionSetupView::ViewAction action;
        bool takes;
        std::optional<Answer> answer;
        const char* control; // "start", "confirming", "needsFilter"
        // A need for the filter is shown as a question, not as an error. A real refusal stays
        // visible while the user is asked again and goes once a start succeeds.
        std::optional<std::string> error;
        // The step after a start runs for refused requests as well as accepted ones. A
        // confirmation while the daemon takes none sends nothing at all.
        std::vector<std::string> effects;
    };
    const Row rows[] = {
        {"start tapped asks", Tap::startTapped, true, std::nullopt, "confirming", std::nullopt, {}},
        {"cancel", Tap::cancelTapped, true, std::nullopt, "start", std::nullopt, {}},
        {"asked again", Tap::startTapped, true, std::nullopt, "confirming", std::nullopt, {}},
        {"confirmed while the daemon takes none: only the question goes",
         Tap::startBlockingTapped,
         false,
         std::nullopt,
         "start",
         std::nullopt,
         {}},
        {"asked again", Tap::startTapped, true, std::nullopt, "confirming", std::nullopt, {}},
        {"the daemon wants the filter",
         Tap::startBlockingTapped,
         true,
         std::unexpected(DaemonRequestError(DaemonError::filterNeededForApps)),
         "needsFilter",
         std::nullopt,
         {"start 1 sites 1 apps 1800", "after start"}},
        {"sites only",
         Tap::sitesOnlyTapped,
         true,
         std::unexpected(DaemonRequestError(DaemonError::durationOutOfRange)),
         "start",
         message(DaemonError::durationOutOfRange),
         {"start 1 sites 0 apps 1800", "after start"}},
        {"asked again",
         Tap::startTapped,
         true,
         std::nullopt,
         "confirming",
         message(DaemonError::durationOutOfRange),
         {}},
        {"started",
         Tap::startBlockingTapped,
         true,
         Answer(std::optional(started())),
         "start",
         std::nullopt,
         {"start 1 sites 1 apps 1800", "after start"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        effects.clear();
        // Queued only for rows that reach the daemon, so no unused answer is left over for a later
        // row.
        if (row.answer) starts.push_back(*row.answer);
        perform(row.action, row.takes);
        const auto control = model.control(kNow, true);
        const char* kind = std::holds_alternative<SessionSetupView::Start>(control)        ? "start"
                           : std::holds_alternative<SessionSetupView::Confirming>(control) ? "confirming"
                                                                                           : "needsFilter";
        EXPECT_STREQ(kind, row.control);
        EXPECT_EQ(model.lastBlockError(), row.error);
        EXPECT_EQ(effects, row.effects);
    }
    EXPECT_TRUE(Shared(shared, startedListsPreference).get()) << "the started lists are recorded";
    EXPECT_EQ(Shared(shared, notificationAskPreference).get(), "afterStart");
}

TEST_F(SetupWorld, TurningTheFilterOnStartsWithTheAppsOnlyOnceItIsOn) {
    // This list has an app and no sites, so leaving the apps out would leave nothing to block.
    perform(SessionSetupView::ListChipTapped{apps.id});
    starts = {std::unexpected(DaemonRequestError(DaemonError::filterNeededForApps))};
    perform(Tap::startBlockingTapped);
    ASSERT_TRUE(model.needsFilter());
    const auto question = std::get<SessionSetupView::NeedsFilter>(model.control(kNow, true));
    EXPECT_FALSE(question.offersSitesOnly) << "these lists hold only apps";
    EXPECT_EQ(question.note, "Mirelund\u2019s network filter isn\u2019t on, so Slack would stay online. A block "
                             "can\u2019t be ended once it starts, so decide now.");
    EXPECT_EQ(question.progress, (FilterProgress{FilterProgress::Kind::asking, {}}));

    // A filter that still waits for a restart is not on, so the model must not send the start. The
    // effects stop after the turn-on.
    stepAfterTurnOn = Step::restart;
    effects.clear();
    perform(Tap::turnOnFilterTapped);
    EXPECT_EQ(effects, (std::vector<std::string>{"read configuration", "turn on"}));
    EXPECT_EQ(
        std::get<SessionSetupView::NeedsFilter>(model.control(kNow, true)).progress,
        (FilterProgress{FilterProgress::Kind::restart,
                        "Restart your Mac to finish turning the filter on. Until then, Slack would stay online."}));
    model.appResigned();
    EXPECT_TRUE(model.needsFilter()) << "a turn-on the user asked for keeps its question";

    // The configuration is read again before anything else, and since the filter now counts as on,
    // the start follows directly.
    filterState = {Step::on, {}, true, std::nullopt};
    effects.clear();
    starts = {Answer(std::optional(started()))};
    perform(Tap::turnOnFilterTapped);
    EXPECT_EQ(effects, (std::vector<std::string>{"read configuration", "start 0 sites 1 apps 1800", "after start"}))
        << "no installer request when it is on already";
    EXPECT_FALSE(model.needsFilter());

    filterState = {Step::notSetUp, {}, false, "Denied."};
    starts = {std::unexpected(DaemonRequestError(DaemonError::filterNeededForApps))};
    perform(Tap::startBlockingTapped);
    // The scripted turn-on changes the step and the flag but keeps the "Denied." text set above,
    // which is the text quoted in the failure message.
    stepAfterTurnOn = Step::notSetUp;
    perform(Tap::turnOnFilterTapped);
    EXPECT_EQ(std::get<SessionSetupView::NeedsFilter>(model.control(kNow, true)).progress,
              (FilterProgress{FilterProgress::Kind::failed,
                              "The filter didn\u2019t turn on. macOS said: \u201CDenied.\u201D"}));
    perform(Tap::cancelTapped);
    EXPECT_TRUE(std::holds_alternative<SessionSetupView::Start>(model.control(kNow, true)));
}

// The installer answers late, and the user acts on the question meanwhile: what the user did last wins, and the
// turn-on that then completes starts nothing more.
TEST_F(SetupWorld, AnAnswerWhileTheFilterTurnsOnWinsOverTheTurnOn) {
    struct Case {
        const char* name;
        SessionSetupView::ViewAction meanwhile;
        std::vector<std::string> effects;
    };
    const Case cases[] = {
        {"a cancel", Tap::cancelTapped, {"read configuration", "turn on"}},
        {"sites only",
         Tap::sitesOnlyTapped,
         {"read configuration", "turn on", "start 1 sites 0 apps 1800", "after start"}},
    };
    perform(SessionSetupView::ListChipTapped{social.id});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model and one world. Without this reset, the second case would find
        // the filter on from the first and skip the turn-on it needs to interrupt.
        filterState = {};
        starts = {std::unexpected(DaemonRequestError(DaemonError::filterNeededForApps))};
        perform(Tap::startBlockingTapped);
        ASSERT_TRUE(model.needsFilter());
        requestTakes = 5s;
        // An accepted answer is ready before the turn-on begins, so a wrong start after the wait
        // would succeed and show up in the effects. In the cancel case it must remain unused.
        starts = {Answer(std::optional(started()))};
        effects.clear();
        // Probed directly because the action is meant to hang: it is suspended in the installer
        // wait until the clock moves 5 s.
        TaskProbe<void> turningOn(main, performing(Tap::turnOnFilterTapped));
        clock.runReady();
        ASSERT_FALSE(turningOn.ended()) << "the installer has not answered";
        EXPECT_EQ(std::get<SessionSetupView::NeedsFilter>(model.control(kNow, true)).progress,
                  (FilterProgress{FilterProgress::Kind::starting, {}}));
        perform(c.meanwhile);
        // Moved only after the user's action has finished, so the turn-on resumes to find its
        // question already answered. The effects compared below then show whether it started
        // anything.
        clock.advance(5s);
        ASSERT_TRUE(turningOn.ended());
        EXPECT_EQ(effects, c.effects);
        EXPECT_FALSE(model.needsFilter());
        EXPECT_TRUE(std::holds_alternative<SessionSetupView::Start>(model.control(kNow, true)));
    }
}

TEST_F(SetupWorld, SaysWhatItWouldStartAndWhatWentWrong) {
    EXPECT_EQ(model.startSentence(), "Block 0 lists for 30 minutes");
    EXPECT_EQ(model.lastSetup(), std::nullopt);
    perform(SessionSetupView::ListChipTapped{social.id});
    perform(SessionSetupView::ListChipTapped{news.id});
    EXPECT_EQ(model.lastSetup(), "Social + News \u00B7 30 minutes \u00B7 3 sites and 1 app");
    // No answer is queued, so the scripted daemon reports a connection error. The request is still
    // logged, which separates this from the case below where nothing is sent.
    perform(Tap::startBlockingTapped);
    EXPECT_EQ(effects, (std::vector<std::string>{"start 3 sites 1 apps 1800", "after start"}));
    EXPECT_EQ(model.lastBlockError(), DaemonConnectionError{}.description());
    monitor->startWentUnanswered(20s);
    EXPECT_EQ(model.lastBlockError(), "The background component didn't answer within 20 seconds, so nothing was "
                                      "confirmed. If a session started anyway, it will show here.");
    model.appResigned();
    monitor->adopt(std::nullopt);

    // Tapping the first two again removes them, so that the empty list is the only one chosen. The
    // model refuses that itself, before any request.
    perform(SessionSetupView::ListChipTapped{social.id});
    perform(SessionSetupView::ListChipTapped{news.id});
    perform(SessionSetupView::ListChipTapped{empty.id});
    effects.clear();
    perform(Tap::startBlockingTapped);
    EXPECT_EQ(effects, std::vector<std::string>{}) << "nothing sent";
    EXPECT_TRUE(model.lastBlockError().has_value());

    // The rest are counted by entry, so the same app twice gives "2 more".
    const std::vector<AppRule> three{{"a", std::nullopt, "Safari"}, kSlack, kSlack};
    EXPECT_EQ(SessionSetupModel::appNames(three), "Safari and 2 more");
    EXPECT_EQ(SessionSetupModel::appNames({}), "Your apps");
}

TEST_F(SetupWorld, BuildsTheForm) {
    perform(SessionSetupView::ListChipTapped{social.id});
    perform(SessionSetupView::BreakChipTapped{BreakPattern::presets[0]});
    perform(SessionSetupView::DurationChipTapped{7200});
    perform(Tap::startTapped);
    const auto form = model.form(lists, kNow, true);
    EXPECT_EQ(form.lists[0].help, "\u201C"
                                  "Empty\u201D has nothing in it yet. Add something in Lists.");
    EXPECT_FALSE(form.lists[0].isEnabled);
    EXPECT_TRUE(form.lists[1].isOn);
    EXPECT_EQ(form.lists[2].sites, 2);
    // The open question locks the lists and the length chips, so that what the user confirms
    // cannot change underneath it.
    EXPECT_FALSE(form.listsEnabled);
    EXPECT_FALSE(form.durationsEnabled);
    EXPECT_TRUE(form.customEnabled);
    EXPECT_EQ(form.durations[3], (SessionSetupView::DurationChip{7200, "2h", true}));
    EXPECT_EQ(form.typedDuration, std::nullopt);
    EXPECT_EQ(form.durationLine, "2 hours \u00B7 ends around 12:00");
    EXPECT_EQ(form.changeTitle, "Change\u2026");
    // The first break begins 1500 s after 10:00, hence 10:25. A fourth would end together with the
    // two hours, so three are named. The note about breaks and the one about apps are joined by a
    // space.
    EXPECT_EQ(form.control,
              SessionSetupView::Control(SessionSetupView::Confirming{
                  "Block 1 site and 1 app for 2 hours, with three 5\u2011minute breaks, the first around 10:25?",
                  std::string(SessionDraft::breaksNote) +
                      " Slack will be covered by a screen and can\u2019t reach the internet."}));
}

TEST_F(SetupWorld, AsksForNoticesOnceAfterAStartWithWordsThatFit) {
    struct Case {
        const char* after;
        bool before;
        bool ends;
        std::optional<NotificationAskCard::ViewState> card;
    };
    const std::string both = "Mirelund can tell you five minutes before a schedule starts, and when a block ends.";
    const std::string beforeOnly = "Mirelund can tell you five minutes before a schedule starts.";
    const std::string endsOnly = "Mirelund can tell you the moment a block is over.";
    // The body depends only on which of the two notices are on. The title depends on the moment
    // too: with both on, a start leads to the words about an ending block, and a save to the words
    // about a starting one. With both off, or with an unknown stored value, there is no card.
    const Case cases[] = {
        {"afterStart", true, true, NotificationAskCard::ViewState{"Know when a block ends", both}},
        {"afterStart", true, false, NotificationAskCard::ViewState{"Know when a block starts", beforeOnly}},
        {"afterStart", false, true, NotificationAskCard::ViewState{"Know when a block ends", endsOnly}},
        {"afterSave", true, true, NotificationAskCard::ViewState{"Know when a block starts", both}},
        {"afterSave", true, false, NotificationAskCard::ViewState{"Know when a block starts", beforeOnly}},
        {"afterSave", false, true, NotificationAskCard::ViewState{"Know when a block ends", endsOnly}},
        {"afterSave", false, false, std::nullopt},
        {"something else", true, true, std::nullopt},
    };
    // Loads the permission from the client into the model before the table asks for cards.
    TaskProbe<void> read(main, model.readNotificationPermission());
    clock.runReady();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.after) + (c.before ? " before" : "") + (c.ends ? " ends" : ""));
        Shared(shared, notificationAskPreference).set(std::string(c.after));
        Shared(shared, notifiesBeforeSchedules).set(c.before);
        Shared(shared, notifiesWhenSessionEnds).set(c.ends);
        EXPECT_EQ(model.notificationAsk(kNow), c.card);
    }

    // The scripted system denies the request, yet the question still counts as answered, so the
    // card goes away.
    TaskProbe<void> notNow(main, model.perform(NotificationAskCard::ViewAction::allowTapped));
    clock.runReady();
    EXPECT_EQ(Shared(shared, notificationAskPreference).get(), "answered");
    EXPECT_EQ(model.notificationPermission(), NotificationPermission::denied);
    EXPECT_FALSE(model.showsNotificationAsk(kNow));

    // An answered card never comes back, and a start while the end notice is off does not make it due.
    perform(SessionSetupView::ListChipTapped{social.id});
    permission = NotificationPermission::notAsked;
    starts = {Answer(std::optional(started()))};
    perform(Tap::startBlockingTapped);
    EXPECT_EQ(Shared(shared, notificationAskPreference).get(), "answered");
}

} // namespace setup_model_tests
} // namespace
} // namespace mirelund::app
