#pragma once

// The card after a new user's first block: it says the block is done and offers what is still missing, a
// schedule and the login item, with a Done button. `FirstBlockEndSlot` shows it wherever the popover's model is
// at hand while the model has a card, rising in and fading out (only fading with Reduce Motion). Both report
// through `onAction` on the main queue and keep nothing; the switch shows the section's `isOn` until the owner
// answers.

#include "AppFeature/FirstBlock/FirstBlockEnd.h"

#include <functional>
#include <memory>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

class MenuBarContentViewModel;

struct FirstBlockEndCard {
    FirstBlockEndCardState viewState;
    std::function<void(FirstBlockEndAction)> onAction;

    bool operator==(const FirstBlockEndCard& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct FirstBlockEndSlot {
    std::shared_ptr<MenuBarContentViewModel> viewModel;
    // After "Add a schedule": the popover opens the app window.
    std::function<void()> onAddSchedule;

    bool operator==(const FirstBlockEndSlot& other) const { return viewModel == other.viewModel; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// Under the running block in the Now pane: the block keeps going with the window closed.
struct FirstBlockPointer {
    FirstBlockPointerState viewState;

    bool operator==(const FirstBlockPointer&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
