#pragma once

// The popover: a header, the content section and, at the bottom, the update banner and the footer with the
// background component's status, 320 points wide. It reads the daemon while it is shown (the model's activation
// loop runs as its task) and carries every action of its sections to its model or to the application. The model
// is the popover's own (MenuBarContentViewModel.h); the view keeps nothing else.
//
// The content section (`LauncherContent`) shows a notice about the component when there is one, then exactly one
// of the onboarding card, the finishing-update card, the running session or the set-up page, then the notice of
// a session left stranded and the coverage chip. The set-up page (`LauncherSetup`) is the upcoming-schedule band,
// the set-up form and the shortcut tip, drawn again every minute. Tasks started by presses run to their end even
// when the popover has gone.

#include "AppFeature/MenuBar/MenuBarContentViewModel.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <memory>

namespace mirelund::app {

struct NotificationAskSlot {
    std::shared_ptr<MenuBarContentViewModel> viewModel;

    bool operator==(const NotificationAskSlot&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct LauncherSetup {
    std::shared_ptr<MenuBarContentViewModel> viewModel;
    SessionSetupView::Placement placement = SessionSetupView::Placement::popover;

    bool operator==(const LauncherSetup&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct LauncherContent {
    std::shared_ptr<MenuBarContentViewModel> viewModel;
    std::function<platform::ui::Node()> idle;
    std::function<platform::ui::Node(const SessionState&)> running;

    // What a screen reader hears when a block ends.
    static constexpr std::string_view nothingBlocked = "Nothing is blocked right now.";

    bool operator==(const LauncherContent& other) const { return viewModel == other.viewModel; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct MenuBarContentView {
    std::shared_ptr<MenuBarContentViewModel> viewModel;

    static constexpr double width = 320;

    bool operator==(const MenuBarContentView&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// Runs `work` of the model on the main queue as a task of its own, holding the model until it ends.
void startModelTask(const std::shared_ptr<MenuBarContentViewModel>& model,
                    std::function<boost::asio::awaitable<void>(MenuBarContentViewModel&)> work);

} // namespace mirelund::app
