/*
 * Renders the start widget in a UI harness and checks what each face shows and what a press on it
 * reports. WidgetViewWorld supplies the button maker, so a press is recorded as an action and
 * carries nothing out. The table test runs each face in both sizes, and the other tests cover the
 * countdown against the harness's clock and the palette's colour names.
 */
#include "Platform/Ui/Testing/UiHarness.h"
#include "WidgetFeature/StartWidgetView.h"

#include <gtest/gtest.h>

namespace mirelund::widget {
namespace {

namespace ui = platform::ui;
using ui::testing::byText;

// The button callbacks keep a pointer to this object, so it must stay in place for as long as its
// driver is used.
struct WidgetViewWorld {
    ui::UiHarness harness;
    std::vector<WidgetPressAction> pressed;

    ui::testing::ViewDriver show(StartWidgetFace face, WidgetFamily family) {
        // The action is captured by copy because the callback runs at a later press, when the
        // reference parameter may be gone.
        WidgetPressMaker press = [this](const WidgetPressAction& action, const WidgetChip& chip) {
            return ui::button(ui::view(chip), [this, action] { pressed.push_back(action); });
        };
        ui::EnvironmentValues environment;
        environment.set(widgetFamily, family);
        harness.show(startWidget(std::move(face), std::move(press)), environment);
        return harness.driver();
    }
};

TEST(StartWidgetView, EachFaceShowsItsTextsAndPressesItsOneActionInBothSizes) {
    using Face = StartWidgetFace;
    const auto& ready = Face::sampleReady();
    const Uuid arm = Face::sampleArm();
    struct Case {
        const char* name;
        StartWidgetFace face;
        std::vector<std::string> texts;
        // `chip` and `action` are set together or not at all: the loop reads `action` without a
        // check once it has found a chip.
        std::optional<std::string> chip;
        std::optional<WidgetPressAction> action;
    };
    const Case cases[] = {
        {"ready", {ready}, {"Social + News"}, "Start \u00B7 1 hr", WidgetPressAction{WidgetPressAction::Arm{}}},
        {"confirming",
         {Face::Confirming{ready, arm}},
         {"1 hr \u00B7 Social + News", "Can't be stopped early"},
         "Press again",
         WidgetPressAction{WidgetPressAction::Start{arm}}},
        {"running",
         {Face::Running{"Social + News", ready.lists, "Social, News", {Date{0}, Date{3'600}}, "Ends at 8:16"}},
         {"Social + News", "Ends at 8:16"},
         std::nullopt,
         std::nullopt},
        {"scheduled",
         {Face::Scheduled{"Mornings", "Scheduled until 12:00"}},
         {"Mornings", "Scheduled until 12:00"},
         std::nullopt,
         std::nullopt},
        {"notice",
         {Face::Notice{"Apps need the network filter"}},
         {"Apps need the network filter"},
         "Open Mirelund",
         WidgetPressAction{WidgetPressAction::Open{}}},
        {"empty", {Face::Empty{}}, {"No block yet"}, "Set up a block", WidgetPressAction{WidgetPressAction::Open{}}},
    };
    for (const auto family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (family == WidgetFamily::systemSmall ? " small" : " medium"));
            // A new world for each case keeps `pressed` empty at the start, so the comparison
            // below proves that one press gives exactly one action.
            WidgetViewWorld world;
            auto driver = world.show(c.face, family);
            for (const auto& text : c.texts) EXPECT_TRUE(driver.find(byText(text))) << text;
            // An absent chip also differs from "Press again", so this text must appear for the
            // confirming face and for no other.
            EXPECT_EQ(driver.findAll({ui::testing::Query::By::text, "Press again"}).empty(), c.chip != "Press again");
            if (!c.chip) {
                // Running and scheduled faces offer nothing to press, so the dump of the whole
                // view must not mention a button.
                EXPECT_EQ(driver.dump().find("button"), std::string::npos);
                continue;
            }
            ASSERT_TRUE(driver.press(byText(*c.chip)));
            EXPECT_EQ(world.pressed, std::vector<WidgetPressAction>{*c.action});
        }
    }
    // The medium size names the lists beside their faces; the small one never does.
    WidgetViewWorld medium;
    EXPECT_TRUE(medium.show({ready}, WidgetFamily::systemMedium).find(byText("Social, News")));
    WidgetViewWorld small;
    EXPECT_FALSE(small.show({ready}, WidgetFamily::systemSmall).find(byText("Social, News")));
}

TEST(StartWidgetView, TheRunningCountdownFollowsTheClockWithoutANewEntry) {
    EXPECT_EQ(countdownText({Date{0}, Date{3'909}}, Date{0}), "1:05:09");
    EXPECT_EQ(countdownText({Date{0}, Date{60}}, Date{0.5}), "0:01:00");
    EXPECT_EQ(countdownText({Date{0}, Date{60}}, Date{61}), "0:00:00");
    const auto& ready = StartWidgetFace::sampleReady();
    WidgetViewWorld world;
    const Date start{0};
    // The interval starts at Date{0}, so the first text, 1:00:00, relies on the harness's clock
    // starting there too.
    auto driver = world.show({StartWidgetFace::Running{"S", ready.lists, "", {start, start + 3'600}, "Ends"}},
                             WidgetFamily::systemSmall);
    EXPECT_TRUE(driver.find(byText("1:00:00")));
    // 3'600 - 61.5 leaves 3'538.5 seconds, or 58 minutes and 58.5 seconds, and the half second
    // shows as 59. The view is not shown again in between, so the new text comes from the clock
    // alone.
    world.harness.advance(61.5);
    EXPECT_TRUE(driver.find(byText("0:58:59"))) << driver.dump();
}

TEST(WidgetPalette, TintsByExactNameAndBlueOtherwise) {
    EXPECT_EQ(WidgetPalette::tint("mint"), ui::Color::named("mint"));
    // Names match by letter case, and an unknown name such as "orange" gets blue instead of an
    // error.
    EXPECT_EQ(WidgetPalette::tint("Green"), ui::Color::named("blue"));
    EXPECT_EQ(WidgetPalette::tint("orange"), ui::Color::named("blue"));
    EXPECT_EQ(WidgetPalette::moss(ui::ColorScheme::dark), ui::Color::rgb(92 / 255.0, 153 / 255.0, 61 / 255.0));
}

} // namespace
} // namespace mirelund::widget
