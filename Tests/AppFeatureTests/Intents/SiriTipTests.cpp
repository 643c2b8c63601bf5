// The tip through the headless host: its heading, each phrase in quotes with the command under it, and its one
// action.

#include "AppFeature/Intents/SiriPhrases.h"
#include "AppFeature/Intents/SiriTip.h"
#include "AppFeatureTests/Intents/IntentWorld.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <gtest/gtest.h>

namespace mirelund::app::testing {
namespace {

using namespace platform::ui;
using platform::ui::testing::byLabel;
using platform::ui::testing::byText;

TEST(SiriTipView, ShowsEachPhraseWithItsCommandAndSaysWhenClosed) {
    const auto deep = makeList("Deep work's", {"a.com"}, {}, 6);
    const std::vector lists{emptyList(), deep};
    std::vector<SiriTip::ViewAction> actions;
    UiHarness ui;
    ui.show(view(SiriTip{{*SiriPhrases::tip(lists), *SiriPhrases::tipCommands(lists)},
                         [&actions](SiriTip::ViewAction action) { actions.push_back(action); }}));
    auto driver = ui.driver();
    for (const auto* shown :
         {"Ask Siri", "\u201CStart a session in Mirelund\u201D", "mirelund start",
          "\u201CBlock Deep work's with Mirelund\u201D", "mirelund start --list 'Deep work'\\''s'"}) {
        EXPECT_TRUE(driver.find(byText(shown))) << shown << "\n" << driver.dump();
    }
    ASSERT_TRUE(driver.press(byLabel("Hide this tip")));
    EXPECT_EQ(actions, std::vector{SiriTip::ViewAction::closeTapped});
    EXPECT_EQ(SiriPhrases::tipCommands(std::vector{emptyList()}), std::nullopt);
}

} // namespace
} // namespace mirelund::app::testing
