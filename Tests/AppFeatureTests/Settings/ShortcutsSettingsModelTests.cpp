// The shortcuts section: the two actions with the commands that run them, and the phrases only where Siri is
// offered, following the lists' edits.

#include "AppFeature/Settings/ShortcutsSettingsModel.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "AppFeatureTests/Schedules/ScheduleWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

// With Siri not offered, the model must still describe both actions and bring no phrases. The rows
// are compared whole, so a changed title, detail, symbol or command in the model has to be changed
// here too.
TEST(ShortcutsSettingsModelView, OffersTheTwoActionsAndTheirCommandsWithoutReadingTheLists) {
    testing::ScheduleWorld world;
    int opened = 0;
    ShortcutsSettingsModel model({world.lists, false, [&opened] { ++opened; }, true});
    const auto state = model.viewState();
    EXPECT_EQ(state.header, "Shortcuts & Spotlight");
    EXPECT_EQ(state.actions,
              (std::vector<ShortcutsSettingsSection::ActionRow>{
                  {"Start a Session", "Blocks a list for 15 minutes to 4 hours.", "lock.shield", "mirelund start"},
                  {"Get Time Left", "Says how long the running session has left. Changes nothing.", "hourglass",
                   "mirelund time-left"}}));
    EXPECT_TRUE(state.phrases.empty());
    EXPECT_EQ(state.footer, ShortcutsSettingsModel::shortcutsFooter);
    // perform hands back work to await. The probe puts it on the virtual main queue and runReady
    // lets it finish, so the count of openings is read only afterwards.
    platform::testing::TaskProbe<void> probe(world.main,
                                             model.perform(ShortcutsSettingsSection::ViewAction::openShortcutsTapped));
    world.clock.runReady();
    EXPECT_EQ(opened, 1);
}

TEST(ShortcutsSettingsModelView, WithSiriOfferedThePhrasesFollowTheLists) {
    testing::ScheduleWorld world;
    ShortcutsSettingsModel model({world.lists, true, [] {}, false});
    // Nothing is in this list, so the middle phrase falls back to a length, 30 minutes, and does
    // not name the list.
    world.lists->setLists({testing::makeList("Empty", {}, {}, 1)});
    EXPECT_EQ(model.viewState().phrases,
              (std::vector<std::string>{"Start a session in Mirelund", "Block for 30 minutes with Mirelund",
                                        "How long is left in Mirelund"}));
    // The same model is asked again. Now that the list has a site, phrase 1 names it, so the
    // phrases must be worked out from the current lists and not kept from the first call.
    world.lists->setLists({testing::makeList("Deep work", {"a.com"}, {}, 1)});
    EXPECT_EQ(model.viewState().phrases[1], "Block Deep work with Mirelund");
    EXPECT_EQ(model.viewState().header, "Siri & Shortcuts");
}

} // namespace
} // namespace mirelund::app
