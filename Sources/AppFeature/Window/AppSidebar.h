#pragma once

// The app window's sidebar: "Now", "Lists" and "Schedules", then under the header "Settings" the rows
// "General", "Coverage" and "About", each a label with its symbol and tagged with its section. It shows the
// selection its view state gives and changes nothing itself: every choice of a row reaches `onAction` as
// `sectionChosen`, on the main queue.

#include "AppFeature/Shell/AppSection.h"

#include <functional>
#include <string_view>
#include <vector>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct AppSidebarViewState {
    std::vector<AppSection> sections;
    std::vector<AppSection> settings;
    AppSection selection = AppSection::now;

    [[nodiscard]] static AppSidebarViewState standard(AppSection selection);

    bool operator==(const AppSidebarViewState&) const = default;
};

struct AppSidebar {
    struct SectionChosen {
        AppSection section = AppSection::now;
        bool operator==(const SectionChosen&) const = default;
    };
    using ViewAction = SectionChosen;

    static constexpr std::string_view settingsHeader = "Settings";
    // The first group's name for a screen reader; it has no header to show.
    static constexpr std::string_view sectionsName = "Sections";

    AppSidebarViewState viewState;
    std::function<void(ViewAction)> onAction;

    // The row's title and system symbol.
    [[nodiscard]] static std::string_view title(AppSection section);
    [[nodiscard]] static std::string_view symbol(AppSection section);

    bool operator==(const AppSidebar& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
