// The tip where the popover shows it, under the set-up form: the phrases with what to type for each on this
// system, until the person closes it for good.

#include "AppFeature/Intents/SiriPhrases.h"
#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "AppFeatureTests/MenuBar/PopoverWorld.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Ui/Testing/ViewQuery.h"
#include "Platform/Ui/ViewHost.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using platform::ui::testing::byLabel;
using platform::ui::testing::byText;

TEST(PopoverTip, ShowsWhatToTypeUnderTheFormUntilClosed) {
    testing::PopoverWorld world;
    world.lists->setLists({testing::makeList("Deep work", {"a.example"}, {}, 1)});
    auto neighbours = world.neighbours();
    neighbours.siriPhrases = [](const std::vector<Blocklist>& lists) { return SiriPhrases::tip(lists); };
    const auto model = std::make_shared<MenuBarContentViewModel>(
        world.values().with(siriIsOffered, true).with(popoverNeighbours, neighbours),
        MenuBarContentViewModel::Surroundings{world.shared, "en_GB"});
    platform::ui::ViewHost host(
        *world.queue, world.main, platform::ui::ViewHost::Clock{[&world] { return world.clock.now(); }},
        platform::Logger(world.sink, "tests", "ui"), {}, platform::ui::view(MenuBarContentView{model}));
    host.start();
    world.clock.runReady();
    platform::ui::testing::ViewDriver driver(host, [&world] { world.clock.runReady(); });

    const auto dump = driver.dump();
    const auto form = dump.find("\"Start session\"");
    const auto tip = dump.find("\"Ask Siri\"");
    ASSERT_NE(tip, std::string::npos) << dump;
    EXPECT_LT(form, tip) << "under the set-up form";
    for (const auto* shown : {"\u201CStart a session in Mirelund\u201D", "mirelund start",
                              "\u201CBlock Deep work with Mirelund\u201D", "mirelund start --list 'Deep work'"}) {
        EXPECT_TRUE(driver.find(byText(shown))) << shown;
    }
    ASSERT_TRUE(driver.press(byLabel("Hide this tip")));
    EXPECT_FALSE(driver.find(byText("Ask Siri")));
    EXPECT_TRUE(platform::Shared(world.shared, siriTipClosed).get());
}

} // namespace
} // namespace mirelund::app
