// The "Settings…" command as a window carries it, pressed through the headless host: the app window comes up on
// General from whatever pane it showed, the application active and the window in front.

#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Window/AppWindow.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Testing/TestRegistry.h"
#include "Platform/Ui/Testing/ViewQuery.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewHost.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using Calls = std::vector<std::string>;
using namespace platform::ui;

// Wires the command to recording closures and a headless host, then presses it by its label. The
// order of the recorded calls matters as much as their presence.
TEST(AppWindowCommand, OpensTheWindowOnGeneralAndBringsItForwardOnCtrlComma) {
    platform::testing::TestRegistry registry;
    platform::InMemoryPreferencesDomain domain;
    platform::SharedValues shared(domain, *registry.queue, platform::Logger(registry.sink, "tests", "shared"));
    const platform::Shared<AppSection> section(shared, appSection);
    // Starts away from General, so the later check proves that the command changed the section.
    section.set(AppSection::lists);

    Calls calls;
    auto application = ApplicationClient::preview();
    application.activate = [&] { calls.emplace_back("activate"); };
    application.bringForward = [&](std::string window) { calls.push_back("bring forward " + window); };
    // `section` here and in the test lead to the same shared values, which is how the test sees
    // the command's change.
    const AppWindowCommand command{
        .openWindow = [&](std::string window) { calls.push_back("open " + window); },
        .section = section,
        .application = application,
    };
    ViewHost host(*registry.queue, registry.main, ViewHost::Clock{[&] { return registry.clock.now(); }},
                  platform::Logger(registry.sink, "tests", "ui"), EnvironmentValues{}, command.key());
    host.start();
    registry.clock.runReady();
    // The driver gets a way to run queued work, so what a press sets off can settle before the
    // expectations.
    testing::ViewDriver window(host, [&] { registry.clock.runReady(); });

    const Node key = command.key();
    ASSERT_TRUE(key.modifiers.keyboardShortcut);
    EXPECT_EQ(*key.modifiers.keyboardShortcut,
              (KeyboardShortcut{KeyboardShortcut::Key::character, ",", static_cast<unsigned>(KeyModifier::command)}));
    // The label ends in the single ellipsis character; three full stops would not match.
    ASSERT_TRUE(window.press(testing::byText("Settings\u2026")));
    EXPECT_EQ(section.get(), AppSection::general);
    // One comparison covers both content and order: activation, then opening, then bringing
    // forward, with nothing besides.
    EXPECT_EQ(calls, (Calls{"activate", "open settings", "bring forward settings"}));
}

} // namespace
} // namespace mirelund::app
