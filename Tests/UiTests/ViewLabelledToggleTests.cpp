// A toggle whose label is a view: found and pressed through any text of its label, its traits those of a toggle.

#include "Platform/Ui/Testing/UiHarness.h"

#include "Platform/Observation/Observed.h"

#include <gtest/gtest.h>

namespace mirelund::platform::ui {
namespace {

using ui::testing::byText;

TEST(UiViewLabelledToggle, TakesPressesThroughEveryTextOfItsLabel) {
    const struct Case {
        const char* pressed;
        bool disabled;
        bool on;
    } cases[] = {{"Social", false, true}, {"12", false, true}, {"Social", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pressed) + (c.disabled ? ", disabled" : ""));
        UiHarness ui;
        Observed<bool> on{false};
        ui.show(toggle(hstack(VerticalAlignment::center, 6, {symbol("circle"), text("Social"), text("12")}),
                       Binding<bool>::to(on))
                    .toggleStyle(ToggleStyle::checkbox)
                    .disabled(c.disabled));
        auto driver = ui.driver();
        EXPECT_EQ(driver.press(byText(c.pressed)).has_value(), !c.disabled);
        EXPECT_EQ(on.get(), c.on);
        EXPECT_EQ(driver.traits(byText("Social")).front(), AccessibilityTrait::toggle);
    }
}

} // namespace
} // namespace mirelund::platform::ui
