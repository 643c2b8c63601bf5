#pragma once

// The app window's first page while onboarding is unfinished: the place of the application's icon (empty, as
// the pages have no icon to show), "Set up Mirelund" and what the background component is for, the three-line
// checklist of onboarding's steps with the current one's card under it, centred in a column 440 points wide.
// While it is shown it reads the installation state at once and again each time the application becomes
// active, through a popover model of its own, so that an approval given elsewhere turns the window to its
// sections without a click. The card's actions go to that model.

#include "AppFeature/Onboarding/OnboardingStep.h"

#include <memory>
#include <string_view>
#include <vector>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct AppWindowSurroundings;

// The checklist: a filled check for a done line, an empty circle otherwise.
struct SetupChecklist {
    std::vector<SetupStep> steps;

    bool operator==(const SetupChecklist&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct SetupPage {
    static constexpr std::string_view title = "Set up Mirelund";
    // The application's icon among the bundle's resources that the pages are given.
    static constexpr std::string_view iconResource = "app-icon.png";
    static constexpr std::string_view explanation =
        "One background component keeps a block in place, even when the app is closed.";

    std::shared_ptr<const AppWindowSurroundings> surroundings;

    bool operator==(const SetupPage&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
