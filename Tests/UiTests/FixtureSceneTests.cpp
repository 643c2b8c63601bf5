// The fixture scene through the host: re-evaluation of exactly the dependents of a change, a task keyed to a
// value, and a sheet that Escape closes.

#include "UiTests/FixtureSceneTest.h"

#include <gtest/gtest.h>

namespace mirelund::platform::ui {
namespace {

using ui::testing::byIdentifier;
using ui::testing::byLabel;
using ui::testing::byText;

TEST_F(FixtureSceneTest, OneChangeReevaluatesOnlyTheViewsThatReadIt) {
    ViewHost& host = *ui.host;
    EXPECT_GE(ui::testing::nodeCount(host.tree()), 190u);
    EXPECT_LE(ui::testing::nodeCount(host.tree()), 230u);

    struct Case {
        const char* name;
        std::function<void()> change;
        std::size_t evaluations; // of component bodies
    };
    const Case cases[] = {
        {"minutes: the header alone", [&] { models.timer.setMinutes(30); }, 1},
        {"selection: the section and the row selected", [&] { models.lists.select("List 3"); }, 2},
        {"another selection: the section and both rows", [&] { models.lists.select("List 7"); }, 3},
        {"an equal value: nothing", [&] { models.timer.setMinutes(30); }, 0},
        {"running, read only through a binding: no body", [&] { models.timer.setRunning(true); }, 0},
        {"a list added: the section and the new row",
         [&] {
             auto names = models.lists.names();
             names.push_back("List 25");
             models.lists.setNames(names);
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = host.evaluationCount();
        c.change();
        ui.clock.runReady();
        EXPECT_EQ(host.evaluationCount() - before, c.evaluations);
    }
    // What the bodies read shows: the header's text, the toggle's value, the selected row.
    auto driver = ui.driver();
    EXPECT_TRUE(driver.find(byText("30 minutes")));
    EXPECT_EQ(driver.node(byText("Running"))->as<Text>()->string, "Running");
    ASSERT_TRUE(driver.find(byText("Selected"))) << driver.dump();
    EXPECT_NE(driver.find(byText("Selected"))->find("#List 7"), std::string::npos);
}

TEST_F(FixtureSceneTest, SeveralChangesInOneTurnCommitOnce) {
    ViewHost& host = *ui.host;
    std::size_t commits = host.commitCount(), evaluations = host.evaluationCount();
    models.timer.setMinutes(40);
    models.timer.setMinutes(45);
    models.lists.select("List 1");
    ui.clock.runReady();
    EXPECT_EQ(host.commitCount() - commits, 1u);
    EXPECT_EQ(host.evaluationCount() - evaluations, 3u); // header, section, row 1
}

TEST_F(FixtureSceneTest, TheHeadersTaskRestartsWhenItsValueChangesAndEndsWithItsView) {
    ViewHost& host = *ui.host;
    EXPECT_EQ(models.taskLog.startedFor, std::vector<int>{25});
    EXPECT_EQ(host.runningTaskCount(), 1u);

    models.timer.setMinutes(30);
    ui.clock.runReady();
    EXPECT_EQ(models.taskLog.startedFor, (std::vector<int>{25, 30}));
    EXPECT_EQ(models.taskLog.cancelled, 1);
    EXPECT_EQ(host.runningTaskCount(), 1u);

    // A re-render that leaves the id alone leaves the task alone.
    models.lists.select("List 2");
    ui.clock.runReady();
    EXPECT_EQ(models.taskLog.startedFor.size(), 2u);

    // The header goes: its task is cancelled and not started again.
    host.setRoot(text("Gone"));
    ui.clock.runReady();
    EXPECT_EQ(models.taskLog.cancelled, 2);
    EXPECT_EQ(host.runningTaskCount(), 0u);
    ui.advance(3600 * 25);
    EXPECT_EQ(models.taskLog.startedFor.size(), 2u);
}

TEST_F(FixtureSceneTest, TheDetailsSheetOpensAndEscapeClosesIt) {
    auto driver = ui.driver();
    ASSERT_TRUE(driver.press(byIdentifier("details")));
    ASSERT_EQ(ui.host->presentations().size(), 1u);
    EXPECT_EQ(ui.host->presentations()[0].kind, PresentationKind::sheet);
    EXPECT_TRUE(driver.find(byText("Details")));

    // The sheet is modal: the scene behind it takes no input.
    auto behind = driver.press(byLabel("Select List 1"));
    ASSERT_FALSE(behind);
    EXPECT_NE(behind.error().find("behind a presentation"), std::string::npos);

    ASSERT_TRUE(driver.key(Key::escape));
    EXPECT_TRUE(ui.host->presentations().empty());
    ASSERT_TRUE(driver.press(byLabel("Select List 1")));
    EXPECT_EQ(models.lists.selected(), "List 1");

    // Opened again, Return presses its default button, which dismisses through the environment.
    ASSERT_TRUE(driver.press(byIdentifier("details")));
    ASSERT_EQ(ui.host->presentations().size(), 1u);
    ASSERT_TRUE(driver.key(Key::returnKey));
    EXPECT_TRUE(ui.host->presentations().empty());
    EXPECT_EQ(models.detailsOpened, 2);
}

TEST_F(FixtureSceneTest, ControlsWriteThroughToTheModels) {
    auto driver = ui.driver();
    ASSERT_TRUE(driver.press(byText("Longer")));
    EXPECT_EQ(models.timer.minutes(), 30);
    ASSERT_TRUE(driver.press(byText("Running")));
    EXPECT_TRUE(models.timer.isRunning());
    ASSERT_TRUE(driver.type(byText("Note"), "deep"));
    ASSERT_TRUE(driver.type(byText("deep"), " work"));
    EXPECT_EQ(models.note.get(), "deep work");
    EXPECT_TRUE(driver.find(byText("30 minutes")));
}

} // namespace
} // namespace mirelund::platform::ui
