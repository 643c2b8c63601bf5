// The environment's values that views read of their window: the time zone times of day are shown in, and
// whether the window is the active one. A change of either reaches the views built in it, and counts as a change
// of the environment's values.

#include "Platform/Ui/Testing/UiHarness.h"
#include "Platform/Ui/View.h"

#include <gtest/gtest.h>

namespace mirelund::platform::ui {
namespace {

using testing::byText;

// Shows the two values it was built in.
struct WindowWords {
    bool operator==(const WindowWords&) const = default;
    [[nodiscard]] Node body(ViewContext& context) const {
        const auto& environment = context.environment();
        return text((environment.appearsActive ? "active in " : "inactive in ") +
                    (environment.timeZone.empty() ? std::string("the host's zone") : environment.timeZone));
    }
};

TEST(EnvironmentWindowValues, AChangeReachesTheViewsBuiltInIt) {
    EnvironmentValues initial;
    EXPECT_TRUE(initial.appearsActive) << "a window that cannot be told apart counts as active";
    EXPECT_TRUE(initial.timeZone.empty());
    struct Case {
        const char* name;
        std::function<void(EnvironmentValues&)> change;
        const char* shown;
        bool evaluatesAgain;
    };
    const Case cases[] = {
        {"the window goes to the background", [](EnvironmentValues& e) { e.appearsActive = false; },
         "inactive in the host's zone", true},
        {"a zone is named", [](EnvironmentValues& e) { e.timeZone = "Europe/Berlin"; }, "active in Europe/Berlin",
         true},
        {"the same values again", [](EnvironmentValues&) {}, "active in the host's zone", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness ui;
        ui.show(view(WindowWords{}));
        const auto before = ui.host->evaluationCount();
        EnvironmentValues changed;
        c.change(changed);
        EXPECT_EQ(changed.sameValues(EnvironmentValues{}), !c.evaluatesAgain);
        ui.host->setEnvironment(changed);
        ui.clock.runReady();
        EXPECT_TRUE(ui.driver().find(byText(c.shown)));
        if (c.evaluatesAgain) EXPECT_GT(ui.host->evaluationCount(), before);
    }
}

TEST(EnvironmentWindowValues, ANodeSetsThemForItsSubtree) {
    UiHarness ui;
    ui.show(vstack({view(WindowWords{}), view(WindowWords{}).environment([](EnvironmentValues& e) {
                        e.appearsActive = false;
                        e.timeZone = "UTC";
                    })}));
    auto driver = ui.driver();
    EXPECT_TRUE(driver.find(byText("active in the host's zone")));
    EXPECT_TRUE(driver.find(byText("inactive in UTC")));
}

} // namespace
} // namespace mirelund::platform::ui
