#pragma once

// The Now pane's "New block" sheet: its title over the session set-up form in its sheet form, 620 points wide
// whatever the window's width, with the app window's look. It shares the pane's model and adds no close
// control of its own: the form's Cancel, Escape, or a session that starts closes it.

#include <memory>
#include <string_view>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

class MenuBarContentViewModel;

struct NewBlockSheet {
    static constexpr std::string_view title = "New block";
    static constexpr double width = 620;

    std::shared_ptr<MenuBarContentViewModel> viewModel;

    bool operator==(const NewBlockSheet&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
