/*
 * Draws the sidebar as two separate lists that share one selection. `body` builds both through
 * `group`, which gives each list a binding: reading it yields the selected section's raw value,
 * and writing it only reports the choice to `onAction`. The highlight therefore moves when the
 * owner supplies a new view state. Row tags and the binding must use the same raw values.
 */
#include "AppFeature/Window/AppSidebar.h"

#include "Platform/Ui/View.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

// One list per group, both over the one selection, so that choosing in either moves it.
[[nodiscard]] Node group(const std::vector<AppSection>& sections, const AppSidebar& sidebar, std::string name) {
    const auto selection = sidebar.viewState.selection;
    // The getter gives the selection to both lists. With General selected, the first list receives
    // a tag that none of its rows carries, so the selected row is in the second list alone.
    platform::Binding<std::optional<std::string>> chosen(
        [selection] { return std::optional<std::string>(std::string(rawValue(selection))); },
        [onAction = sidebar.onAction](std::optional<std::string> tag) {
            // A cleared selection or a tag that names no section is dropped, and the current
            // section stays.
            const auto section = tag ? appSectionNamed(*tag) : std::nullopt;
            if (section && onAction) onAction(AppSidebar::SectionChosen{*section});
        });
    std::vector<Node> rows;
    for (const auto section : sections) {
        // The tag is the text that comes back through the setter, so it has to be one
        // `appSectionNamed` can read.
        rows.push_back(label(std::string(AppSidebar::title(section)), std::string(AppSidebar::symbol(section)))
                           .tag(std::string(rawValue(section))));
    }
    // Each group as tall as its rows, so the header follows the first at once.
    return list(std::move(chosen), std::move(rows)).fixedSize(false, true).accessibilityLabel(std::move(name));
}

} // namespace

// Fixes which sections go in which group and in what order. A new section must be added here, or
// it has no row in the standard sidebar.
AppSidebarViewState AppSidebarViewState::standard(AppSection selection) {
    return {{AppSection::now, AppSection::lists, AppSection::schedules},
            {AppSection::general, AppSection::coverage, AppSection::about},
            selection};
}

std::string_view AppSidebar::title(AppSection section) {
    switch (section) {
    case AppSection::now: return "Now";
    case AppSection::lists: return "Lists";
    case AppSection::schedules: return "Schedules";
    case AppSection::general: return "General";
    case AppSection::coverage: return "Coverage";
    // About leaves the switch for the return below, which also gives the function a result after
    // the switch. With no default case, a compiler can warn about a section that was not handled.
    case AppSection::about: break;
    }
    return "About";
}

std::string_view AppSidebar::symbol(AppSection section) {
    switch (section) {
    case AppSection::now: return "clock";
    case AppSection::lists: return "list.bullet.rectangle";
    case AppSection::schedules: return "calendar";
    case AppSection::general: return "gearshape";
    case AppSection::coverage: return "shield.lefthalf.filled";
    case AppSection::about: break;
    }
    return "info.circle";
}

Node AppSidebar::body(ViewContext&) const {
    // The trailing spacer takes up the spare height, so both groups stay at the top. The header
    // text above the second list is also that list's accessibility name, while the first list has
    // only the spoken name.
    return vstack(HorizontalAlignment::leading, 6,
                  {group(viewState.sections, *this, std::string(sectionsName)),
                   text(std::string(settingsHeader))
                       .font(Font{TextStyle::caption, std::nullopt, FontWeight::semibold})
                       .foregroundStyle(HierarchicalStyle::secondary)
                       .accessibilityAddTraits(AccessibilityTrait::header)
                       .padding(EdgeInsets{8, 10, 0, 10}),
                   group(viewState.settings, *this, std::string(settingsHeader)), spacer()});
}

} // namespace mirelund::app
