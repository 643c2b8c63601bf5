/*
 * Takes the first-block guide through its steps by sending view actions one at a time and reading
 * the view state after each. The guide shares the launcher model, the lists and the stored values
 * with the popover's world, so a test prepares those first, calls `show`, and can afterwards check
 * what the guide changed in them. The tests cover the whole path to the start question, the
 * conditions that hold Next back, and skipping.
 */
#include "AppFeature/FirstBlock/FirstBlockModel.h"
#include "AppFeatureTests/MenuBar/PopoverWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using app::testing::makeList;
using app::testing::PopoverWorld;
using Tap = FirstBlockView::Tap;

// The guide over the popover's world: the launcher is the world's model, reading while the guide is shown.
struct FirstBlockWorld {
    // Must come before `guide`, which is built from its model, lists and shared values.
    PopoverWorld world;
    std::shared_ptr<FirstBlockModel> guide =
        std::make_shared<FirstBlockModel>(FirstBlockModel::Settings{world.model, world.lists, world.shared});
    // Filled by `show` and kept as a member, because the model's observation goes on beside the
    // steps that follow.
    std::optional<platform::testing::TaskProbe<void>> reads;

    // Call it after the lists and stored values are set. The observation starts and ready work
    // runs first, so that the model has had its chance to read the lists before the guide is told
    // that they changed.
    void show() {
        reads.emplace(world.main, world.model->observeActivation());
        world.clock.runReady();
        act(Tap::listsChanged);
    }
    void act(FirstBlockView::ViewAction action) { world.run(guide->perform(std::move(action))); }
    [[nodiscard]] FirstBlockView::ViewState now() const { return guide->viewState(world.time->wallClock()); }
};

// Puts a step's heading and buttons on one line so that a whole walk can be compared at once. A
// missing button leaves nothing and a disabled one gets "(off)", so a first step that cannot go on
// ends in "| skip next(off)".
std::string shape(const FirstBlockView::ViewState& state) {
    std::string line = state.progress + " " + state.title + " |";
    if (state.skip) line += " skip";
    if (state.back) line += " back" + std::string(state.back->isEnabled ? "" : "(off)");
    if (state.next) line += " next" + std::string(state.next->isEnabled ? "" : "(off)");
    return line;
}

TEST(FirstBlockModel, LeadsThroughItsThreeStepsToTheStartQuestion) {
    FirstBlockWorld guide;
    // The empty list stands first on purpose: choosing Social then shows that the guide passes
    // over a list with nothing in it, instead of just taking the first.
    guide.world.lists->setLists({makeList("Empty", {}, {}, 1), makeList("Social", {"reddit.com", "x.com"}, {}, 2),
                                 makeList("News", {"theverge.com"}, {}, 3)});
    guide.show();
    std::vector<std::string> seen{shape(guide.now())};
    const auto lists = std::get<FirstBlockView::Lists>(guide.now().content);
    ASSERT_EQ(lists.tiles.size(), 3U);
    EXPECT_FALSE(lists.tiles[0].isEnabled);
    EXPECT_EQ(lists.tiles[0].help, "\u201CEmpty\u201D has nothing in it yet. Add something in Lists.");
    EXPECT_TRUE(lists.tiles[1].isOn) << "the first list with something in it is chosen";
    EXPECT_EQ(lists.tiles[1].examples, "Reddit, X");
    EXPECT_EQ(lists.caption, std::optional<SessionSetupView::Caption>(BreakChoice::Summary{"2 sites"}));
    EXPECT_EQ(guide.now().listCount, 3);

    guide.act(Tap::nextTapped);
    seen.push_back(shape(guide.now()));
    const auto lengths = std::get<FirstBlockView::Lengths>(guide.now().content);
    ASSERT_EQ(lengths.tiles.size(), 5U);
    EXPECT_TRUE(lengths.tiles[1].isOn) << "30 minutes";
    EXPECT_EQ(lengths.tiles[1].label, "30m");
    // 3600 seconds is the third tile, so the choice moves there from the 30 minutes that were on
    // before.
    guide.act(FirstBlockView::LengthTapped{3600});
    EXPECT_TRUE(std::get<FirstBlockView::Lengths>(guide.now().content).tiles[2].isOn);

    guide.act(Tap::nextTapped);
    seen.push_back(shape(guide.now()));
    const auto start = std::get<FirstBlockView::Start>(guide.now().content);
    EXPECT_TRUE(std::holds_alternative<SessionSetupView::Confirming>(start.question.control))
        << "the question is asked at once";
    EXPECT_EQ(start.status, std::nullopt);

    // Cancelling does two things: the launcher's question is withdrawn and the guide goes back a
    // step, which is why the fourth line of `seen` equals the second.
    guide.act(FirstBlockView::Question{SessionSetupView::ViewAction(SessionSetupView::Tap::cancelTapped)});
    seen.push_back(shape(guide.now()));
    EXPECT_FALSE(guide.world.model->setup().isConfirming()) << "cancelling withdraws the question";

    EXPECT_EQ(seen, (std::vector<std::string>{"1 of 3 What pulls you away? | skip next", "2 of 3 How long? | back next",
                                              "3 of 3 Ready to start | back", "2 of 3 How long? | back next"}));
}

// Next on the first step depends on the length as well as on the list, although the length is only
// shown on the second step.
TEST(FirstBlockModel, WaitsForAListAndALengthThatCanStart) {
    struct Case {
        const char* name;
        std::vector<Blocklist> lists;
        double duration;
        std::size_t lengthTiles;
        std::string firstStep;
    };
    // 1800 seconds has a tile of its own, so five remain. 2700 seconds, 45 minutes, has none and
    // is added as a sixth. 90000 seconds is 25 hours, which keeps Next off even with a usable
    // list.
    const Case cases[] = {
        {"no lists", {}, 1800, 5, "1 of 3 What pulls you away? | skip next(off)"},
        {"a length chosen elsewhere",
         {makeList("Social", {"reddit.com"})},
         2700,
         6,
         "1 of 3 What pulls you away? | skip next"},
        {"a length too long",
         {makeList("Social", {"reddit.com"})},
         90000,
         6,
         "1 of 3 What pulls you away? | skip next(off)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirstBlockWorld guide;
        guide.world.lists->setLists(c.lists);
        // Stored before `show`, so the guide opens with this length already chosen.
        platform::Shared(guide.world.shared, selectedDuration).set(c.duration);
        guide.show();
        EXPECT_EQ(shape(guide.now()), c.firstStep);
        if (c.lists.empty()) {
            EXPECT_EQ(std::get<FirstBlockView::Lists>(guide.now().content).caption,
                      std::optional<SessionSetupView::Caption>(BreakChoice::Problem{"Pick at least one list."}));
        }
        guide.act(Tap::nextTapped);
        const auto next = guide.now();
        // Only the second step holds `Lengths`, and `std::get` would throw on another step's
        // content, so a case that did not get there ends here.
        if (next.step != 2) continue;
        const auto tiles = std::get<FirstBlockView::Lengths>(next.content).tiles;
        EXPECT_EQ(tiles.size(), c.lengthTiles);
        // A length without its own tile is added last and is on. With five tiles the chosen one is
        // somewhere among them, so nothing is asked of the last.
        EXPECT_TRUE(tiles.back().isOn || c.lengthTiles == 5);
    }
}

TEST(FirstBlockModel, SkipPutsTheGuideOffForGood) {
    FirstBlockWorld guide;
    guide.world.lists->setLists({makeList("Social", {"reddit.com"})});
    // Set to true first, so that the false read below must come from the skip.
    platform::Shared(guide.world.shared, firstBlockDue).set(true);
    guide.show();
    guide.act(Tap::skipTapped);
    EXPECT_EQ(platform::Shared(guide.world.shared, firstBlockDue).get(), false);
    // Skipping does not move the guide on: it stays at its first step.
    EXPECT_EQ(guide.guide->step(), FirstBlockModel::Step::what);
}

} // namespace
} // namespace mirelund::app
