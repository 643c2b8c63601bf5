// The chip look of a row of choices: only the style follows the choice, and a chosen chip stays filled while its
// window is in the background.

#include "AppFeature/Schedules/SelectableChip.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <gtest/gtest.h>

namespace mirelund::app::chip_tests {
namespace {

using namespace platform::ui;
using platform::ui::testing::byText;

// Each case is shown in a window that isn't active, so an active look on the chip can only come
// from the chip itself. The disabled, chosen case checks that disabling a chip changes neither its
// style nor its tint.
TEST(SelectableChip, StylesTheButtonByTheChoiceAndLeavesTheRestToTheCaller) {
    const struct Case {
        bool selected;
        bool disabled;
        ButtonStyle style;
        std::optional<Color> tint;
        bool appearsActive; // in a window in the background
    } cases[] = {
        {true, false, ButtonStyle::borderedProminent, Color::named("accent"), true},
        {false, false, ButtonStyle::bordered, std::nullopt, false},
        {true, true, ButtonStyle::borderedProminent, Color::named("accent"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selected ? "chosen" : "not chosen") + (c.disabled ? ", disabled" : ""));
        UiHarness ui;
        int presses = 0;
        // The chosen chip must turn this false back to true for its own subtree, while a chip that
        // isn't chosen must let it through unchanged.
        EnvironmentValues background;
        background.appearsActive = false;
        ui.show(selectableChip(
                    button(text("25 + 5"), [&] { ++presses; }).controlSize(ControlSize::small).disabled(c.disabled),
                    c.selected),
                background);
        auto driver = ui.driver();
        const auto chip = driver.find(byText("25 + 5"));
        ASSERT_TRUE(chip);
        // The search finds the label, whose identity is a path below the button. Cutting the last
        // component gives the button, which is where the style, the tint and the environment are
        // checked.
        const auto identity = chip->substr(0, chip->rfind('/'));
        const Node* button = ui.host->find(identity);
        ASSERT_TRUE(button && button->as<Button>());
        EXPECT_EQ(button->modifiers.buttonStyle, c.style);
        EXPECT_EQ(button->modifiers.tint, c.tint);
        EXPECT_EQ(ui.host->environment(identity)->appearsActive, c.appearsActive);
        EXPECT_EQ(ui.host->environment(identity)->controlSize, ControlSize::small);
        // A press on a disabled chip must fail and also leave the counter at 0, so neither the
        // lookup nor the caller's closure gets past the disabled state.
        EXPECT_EQ(driver.press(byText("25 + 5")).has_value(), !c.disabled);
        EXPECT_EQ(presses, c.disabled ? 0 : 1);
    }
}

} // namespace
} // namespace mirelund::app::chip_tests
