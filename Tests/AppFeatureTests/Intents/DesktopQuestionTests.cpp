// A desktop action's question in its window, through the headless host on the virtual clock: each way the
// person can answer or not, the window it opens and closes, and one question at a time.

#include "AppFeature/Intents/DesktopQuestion.h"
#include "AppFeature/Intents/IntentCommandRun.h"
#include "Platform/Testing/TaskProbe.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <gtest/gtest.h>

namespace mirelund::app::testing {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using platform::ui::testing::byText;

// Given to every ask below. Most cases answer at 4:59, one second before it runs out. The limit
// case advances by the full five minutes from there and so passes it.
constexpr auto kDesktopQuestionLimit = std::chrono::minutes(5);

// One question, its window and the page that shows it. The window callbacks capture `this`, so a
// world has to stay where it was built. `ui` is declared first because the question is constructed
// from ui.tasks.
struct DesktopQuestionWorld {
    UiHarness ui;
    std::vector<std::string> windowEvents;
    // Read each time the window is asked to open, so a test can change it between two questions.
    bool windowOpens = true;
    std::shared_ptr<DesktopQuestion> question = std::make_shared<DesktopQuestion>(
        ui.tasks, DesktopQuestion::Window{.open =
                                              [this] {
                                                  windowEvents.push_back("open");
                                                  return windowOpens;
                                              },
                                          .close = [this] { windowEvents.push_back("close"); }});

    // The page is shown once, before any question exists. It therefore has to pick up each
    // question as it comes and empty itself afterwards.
    DesktopQuestionWorld() { ui.show(view(DesktopQuestionPage{question})); }
};

TEST(DesktopQuestion, AnswersAsThePersonDoesAndClosesItsWindowEachTime) {
    const struct {
        const char* name;
        // An ASSERT inside one of these functions returns from that function only. The test goes
        // on and then also reports the missing answer.
        std::function<void(DesktopQuestionWorld&)> answer;
        bool goesAhead;
    } cases[] = {
        {"Start", [](DesktopQuestionWorld& w) { ASSERT_TRUE(w.ui.driver().press(byText("Start"))); }, true},
        {"Return", [](DesktopQuestionWorld& w) { ASSERT_TRUE(w.ui.driver().key(Key::returnKey)); }, true},
        {"Cancel", [](DesktopQuestionWorld& w) { ASSERT_TRUE(w.ui.driver().press(byText("Cancel"))); }, false},
        {"Escape", [](DesktopQuestionWorld& w) { ASSERT_TRUE(w.ui.driver().key(Key::escape)); }, false},
        {"window closed", [](DesktopQuestionWorld& w) { w.question->windowClosed(); }, false},
        {"left for the limit", [](DesktopQuestionWorld& w) { w.ui.clock.advance(kDesktopQuestionLimit); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so windowEvents starts empty and the clock has not moved.
        DesktopQuestionWorld world;
        platform::testing::TaskProbe<bool> asking(
            world.ui.tasks, world.question->ask("Block \u201CSocial\u201D?", kDesktopQuestionLimit));
        // Lets the task run up to the point where it waits for an answer; until then the page has
        // nothing to show.
        world.ui.clock.runReady();
        EXPECT_TRUE(world.ui.driver().find(byText("Block \u201CSocial\u201D?"))) << world.ui.driver().dump();
        world.ui.clock.advance(kDesktopQuestionLimit - 1s);
        ASSERT_FALSE(asking.ended()) << "the person's time is theirs, up to the limit";
        c.answer(world);
        // Answering only makes the waiting task ready. It needs this turn to end and to close the
        // window.
        world.ui.clock.runReady();
        ASSERT_TRUE(asking.ended());
        EXPECT_EQ(asking.value(), c.goesAhead);
        // Exactly one close is expected however the question ended, also when the person had
        // closed the window already.
        EXPECT_EQ(world.windowEvents, (std::vector<std::string>{"open", "close"}));
        EXPECT_FALSE(world.ui.driver().find(byText("Cancel"))) << "the page is empty between questions";
    }
}

TEST(DesktopQuestion, SaysNoAtOnceWhenNoOneCanSeeIt) {
    DesktopQuestionWorld world;
    world.windowOpens = false;
    // The window reports that it did not open, so the answer is no without any time passing on the
    // clock.
    platform::testing::TaskProbe<bool> unseen(world.ui.tasks, world.question->ask("Go?", kDesktopQuestionLimit));
    world.ui.clock.runReady();
    // Comparing the optional with false also fails when the task has not ended, as an empty
    // optional does not equal false.
    EXPECT_EQ(unseen.value(), false);

    world.windowOpens = true;
    platform::testing::TaskProbe<bool> first(world.ui.tasks, world.question->ask("First?", kDesktopQuestionLimit));
    world.ui.clock.runReady();
    // Asked while the first question still waits. It must be turned down without replacing the
    // first on the page or touching the window.
    platform::testing::TaskProbe<bool> second(world.ui.tasks, world.question->ask("Second?", kDesktopQuestionLimit));
    world.ui.clock.runReady();
    EXPECT_EQ(second.value(), false) << "one question at a time";
    EXPECT_TRUE(world.ui.driver().find(byText("First?")));
    // Cancelling ends the task without an answer, yet the window must still close and the page
    // become empty.
    first.cancel();
    world.ui.clock.runReady();
    EXPECT_TRUE(first.endedByCancellation());
    // The first pair belongs to the unseen question, as a failed open is followed by a close too.
    // The second pair is the first question's, and the refused second one adds nothing.
    EXPECT_EQ(world.windowEvents, (std::vector<std::string>{"open", "close", "open", "close"}));
    EXPECT_FALSE(world.ui.driver().find(byText("First?")));
}

TEST(DesktopNotice, ShowsTheOutcomeUnderTheShortcutsTitleButNotANo) {
    using Kind = platform::IntentMessage::Kind;
    const platform::IntentCall start{
        platform::IntentCall::Action::start, {}, std::nullopt, true, platform::IntentCall::Audience::desktop};
    // A default call asks for the time left, as its expected title below shows.
    const platform::IntentCall timeLeft{};
    const struct {
        platform::IntentCall call;
        platform::IntentMessage outcome;
        // Nothing here means that no notice is expected, which is the case when the person
        // declined.
        std::optional<std::string> title;
    } cases[] = {
        {start, {Kind::said, "Blocking \u201CSocial\u201D for 30 minutes."}, "Start a Session"},
        {start, {Kind::refused, "A session is already running."}, "Start a Session"},
        {start, {Kind::usage, "No block list is named \u201CX\u201D."}, "Start a Session"},
        {start, {Kind::declined, {}}, std::nullopt},
        {timeLeft, {Kind::said, "No session is running."}, "Get Time Left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome.text);
        const auto notice = desktopNotice(c.call, c.outcome, "intent.1");
        // Has to stop the case on a mismatch, because the lines below dereference both the notice
        // and the title.
        ASSERT_EQ(notice.has_value(), c.title.has_value());
        if (!notice) continue;
        // The identifier passes through unchanged, and the outcome's sentence becomes the body as
        // it is.
        EXPECT_EQ(*notice, (platform::NotificationRequest{"intent.1", *c.title, c.outcome.text,
                                                          platform::InterruptionLevel::active, std::nullopt}));
    }
}

} // namespace
} // namespace mirelund::app::testing
