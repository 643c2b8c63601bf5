// The General and About panes through the headless host, over their models: the sections in order, the
// component's rows by the model's state, the removal's dialogs and busy buttons, the switches dimmed while
// notices are denied, and the acknowledgements sheet opened, moved and closed from the About pane.

#include "AppFeature/Settings/AboutSettings.h"
#include "AppFeature/Settings/AboutSettingsModel.h"
#include "AppFeature/Settings/Acknowledgement.h"
#include "AppFeature/Settings/GeneralSettings.h"
#include "AppFeature/Updates/UpdaterEventHub.h"
#include "AppFeatureTests/Settings/GeneralWorld.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Ui/Testing/UiHarness.h"
#include "Platform/Ui/Testing/ViewQuery.h"

#include <gtest/gtest.h>

namespace mirelund::app::settings_pane_tests {
namespace {

using namespace platform::ui;
using platform::ui::testing::byIdentifier;
using platform::ui::testing::byText;

// Draws the General and About panes in a host on the virtual clock and checks them by finding and
// pressing what they show. A General test sets the fixture's fields, calls show() and then works
// through the driver from ui(); there is no host before show(). The driver's callback runs only
// work that is ready, so steps that take time need advance(). The About test uses its own harness
// and a small wrapping view that draws from the model and hands actions back to it.
class GeneralPaneTest : public ::testing::Test {
protected:
    void show() {
        auto& registry = world.registry;
        // Capturing the local reference by reference binds to the world's registry itself, so the
        // clock closure stays valid after show() returns.
        host = std::make_unique<ViewHost>(
            *registry.queue, registry.main, ViewHost::Clock{[&registry] { return registry.clock.now(); }},
            platform::Logger(registry.sink, "tests", "ui"), EnvironmentValues{},
            view(GeneralSettings{&sharedValues, world.model, notifications, shortcuts, loginItem, tasks}));
        host->start();
        // Lets the tasks started by the pane deliver their first answers, such as the component's
        // health and the permission, before a test looks.
        registry.clock.runReady();
    }
    [[nodiscard]] platform::ui::testing::ViewDriver ui() {
        return platform::ui::testing::ViewDriver(*host, [this] { world.registry.clock.runReady(); });
    }
    void advance(double seconds) { world.advance(seconds); }

    // First among the members because the shared values and the task group are built on its
    // registry, and so must be destroyed before it.
    app::testing::GeneralWorld world;
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues sharedValues{domain, *world.registry.queue,
                                        platform::Logger(world.registry.sink, "tests", "preferences")};
    // Read when the model subscribes, so a test has to set it before show().
    NotificationPermission permission = NotificationPermission::allowed;
    // The schedules and registrar clients are left at their defaults; the tests here press none of
    // the notification switches.
    std::shared_ptr<NotificationSettingsModel> notifications = std::make_shared<NotificationSettingsModel>(
        NotificationSettingsModel::Dependencies{noticesClient(), {}, {}, sharedValues, true});
    std::shared_ptr<ShortcutsSettingsModel> shortcuts =
        std::make_shared<ShortcutsSettingsModel>(ShortcutsSettingsModel::Dependencies{nullptr, false, [] {}, true});
    std::shared_ptr<LoginItemSettingsModel> loginItem = std::make_shared<LoginItemSettingsModel>(
        LoginItemSettingsModel::Dependencies{LoginItemClient::preview(), ApplicationClient::preview()});
    std::shared_ptr<platform::TaskGroup> tasks = std::make_shared<platform::TaskGroup>(
        world.registry.main, platform::Logger(world.registry.sink, "tests", "tasks"));
    // Declared last so that it is destroyed first: the pane it holds has a plain pointer to the
    // shared values.
    std::unique_ptr<ViewHost> host;

private:
    UserNotificationClient noticesClient() {
        auto client = UserNotificationClient::preview();
        client.permissionUpdates = [this] {
            auto [stream, feed] = platform::makeStream<NotificationPermission>(1);
            // The value is put in before the stream is handed over, so the subscriber finds it
            // waiting. The feed itself ends with this call, so no later change can be sent.
            feed.yield(permission);
            return std::move(stream);
        };
        return client;
    }
};

TEST_F(GeneralPaneTest, ShowsTheSevenSectionsAndTheComponentNotInstalled) {
    world.registration = DaemonInstallationStatus::Kind::notRegistered;
    show();
    auto pane = ui();
    const auto shown = pane.dump();
    std::vector<std::size_t> headers;
    for (const auto* header : {"\"Startup\"", "\"Menu bar\"", "\"Notifications\"", "\"Shortcuts & Spotlight\"",
                               "\"Limits\"", "\"Background component\"", "\"Uninstall\""}) {
        SCOPED_TRACE(header);
        // The quotes are part of the search, so a header's word inside a longer sentence does not
        // match.
        headers.push_back(shown.find(header));
        // npos is the largest possible position, so without this stop a missing last header would
        // still count as sorted below.
        ASSERT_NE(headers.back(), std::string::npos);
    }
    EXPECT_TRUE(std::ranges::is_sorted(headers)) << "in the pane's order";
    EXPECT_TRUE(pane.find(byText("Not installed")));
    // With nothing registered there is no component to remove, but the whole uninstall is still
    // offered.
    EXPECT_FALSE(pane.isEnabled(byIdentifier("remove-component")));
    EXPECT_TRUE(pane.isEnabled(byIdentifier("uninstall")));
    EXPECT_TRUE(
        pane.find(byText("uid 0 is the app proving it is talking to the root component rather than assuming it. "
                         "Support may ask for this line; nothing else here needs it.")));
    EXPECT_TRUE(pane.find(byText("1 minute")));
    EXPECT_TRUE(pane.find(byText("24 hours")));
    EXPECT_TRUE(pane.find(byText("mirelund start")));
    EXPECT_FALSE(pane.find(byIdentifier("copy-diagnostics")));
}

TEST_F(GeneralPaneTest, CopiesTheDiagnosticsAndRemovesAfterTheConfirmationWithBothButtonsBusy) {
    show();
    auto pane = ui();
    // Made from the world's scripted answer: version 1.4, build "test" and uid 0.
    ASSERT_TRUE(pane.find(byText("daemon 1.4 (test) \u00B7 uid 0")));
    ASSERT_TRUE(pane.press(byIdentifier("copy-diagnostics")));
    EXPECT_EQ(world.copied, std::vector<std::string>{"daemon 1.4 (test) \u00B7 uid 0"});

    ASSERT_TRUE(pane.press(byIdentifier("remove-component")));
    EXPECT_TRUE(pane.find(byText(std::string(GeneralSettingsModel::removalTitle))));
    ASSERT_TRUE(pane.press(byText("Keep it")));
    // Declining just closes the dialog; the count of removals further down shows that nothing was
    // removed in this round.
    EXPECT_EQ(world.model->removalDialog(), std::nullopt);

    ASSERT_TRUE(pane.press(byIdentifier("remove-component")));
    // Set before confirming, so that each health read of the removal waits 20 seconds and the busy
    // state lasts long enough to be seen.
    world.readTakes = 20;
    ASSERT_TRUE(pane.press(byText("Remove")));
    // At 25 seconds the first 20-second read is over but the removal is still under way, so both
    // buttons must be off. The 60 seconds after that let it finish.
    advance(25);
    EXPECT_FALSE(pane.isEnabled(byIdentifier("remove-component")));
    EXPECT_FALSE(pane.isEnabled(byIdentifier("uninstall")));
    EXPECT_TRUE(pane.find(byText("Removing the background component\u2026")));
    advance(60);
    // One removal over both dialogs.
    EXPECT_EQ(world.removals, 1);
    EXPECT_FALSE(pane.find(byText("Removing the background component\u2026")));
    EXPECT_TRUE(pane.isEnabled(byIdentifier("uninstall")));
}

TEST_F(GeneralPaneTest, DeniedNoticesDimTheSwitchesAndSayWhy) {
    permission = NotificationPermission::denied;
    show();
    auto pane = ui();
    EXPECT_TRUE(pane.find(byText("Off")));
    EXPECT_FALSE(pane.isEnabled(byIdentifier("notify-before-schedules")));
    EXPECT_FALSE(pane.isEnabled(byIdentifier("notify-breaks")));
    EXPECT_TRUE(pane.find(byText(std::string(NotificationSettingsSection::deniedFooter))));
    // The menu bar's switch is no notice, so the denied permission must leave it alone.
    EXPECT_TRUE(pane.isEnabled(byIdentifier("menu-bar-countdown")));
}

// The pane as the app window shows it: drawn from the model's value, every action handed straight back.
struct AboutPaneHost {
    std::shared_ptr<AboutSettingsModel> model;
    // Two values are equal when they share the same model object; what the model currently holds
    // is not compared.
    bool operator==(const AboutPaneHost& other) const { return model.get() == other.model.get(); }
    Node body(ViewContext&) const {
        // The state is read on each call of body, so a new drawing shows the model as it is then.
        // The action closure holds its own shared pointer and keeps the model alive.
        return view(AboutSettings{model->viewState(),
                                  [about = model](AboutSettings::ViewAction action) { about->perform(action); }});
    }
};

TEST(AboutPane, OpensTheAcknowledgementsMovesTheSelectionAndClosesWithEscape) {
    UiHarness harness;
    // Declared before the models because the events closure refers to it and must not outlive it.
    UpdaterEventHub hub;
    auto monitor = std::make_shared<SessionMonitor>(DaemonSessionClient::test([](std::string_view) {}),
                                                    SessionDoorbellClient::test());
    auto updates = std::make_shared<UpdatesModel>(
        UpdatesModel::Dependencies{{.start = [] {},
                                    .checkForUpdates = [] {},
                                    .events = [&hub] { return hub.stream(); },
                                    .automaticallyChecks = [] { return true; },
                                    .setAutomaticallyChecks = [](bool) {},
                                    .lastCheckDate = [] { return std::optional<Date>(); },
                                    .feed = [] { return UpdateFeed::ours(); }},
                                   monitor,
                                   "2.3",
                                   "230"});
    auto about = std::make_shared<AboutSettingsModel>(updates);
    harness.show(view(AboutPaneHost{about}));
    auto pane = harness.driver();
    EXPECT_TRUE(pane.find(byText("Mirelund 2.3 (230)")));
    // Follows from lastCheckDate giving no date.
    EXPECT_TRUE(pane.find(byText("Not checked yet")));
    const auto shown = Acknowledgement::shown();
    ASSERT_TRUE(pane.press(byIdentifier("show-acknowledgements")));
    EXPECT_TRUE(pane.find(byIdentifier("acknowledgements-sheet")));
    // The picker is found by the name it shows, which is the first entry's when the sheet opens;
    // the last entry is then chosen from it.
    const auto chosen = pane.choose(byText(shown.front().name), shown.back().name);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(about->acknowledgementsSelection(), shown.back().name);
    EXPECT_TRUE(pane.find(byText(shown.back().licence)));
    ASSERT_TRUE(pane.key(Key::escape));
    EXPECT_FALSE(pane.find(byIdentifier("acknowledgements-sheet")));
    // Closing must clear the selection as well as hide the sheet, since the model keeps it apart
    // from what is drawn.
    EXPECT_EQ(about->acknowledgementsSelection(), std::nullopt);
}

} // namespace
} // namespace mirelund::app::settings_pane_tests
