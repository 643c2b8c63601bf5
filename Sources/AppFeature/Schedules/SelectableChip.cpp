/*
 * Styles a caller's button by whether it is chosen, marking the state for screen readers first, so
 * that the bordered and the prominent path both carry it.
 */
#include "AppFeature/Schedules/SelectableChip.h"

namespace mirelund::app {

using namespace platform::ui;

Node selectableChip(Node button, bool isSelected) {
    button = std::move(button).accessibilityPressed(isSelected);
    if (!isSelected) return std::move(button).buttonStyle(ButtonStyle::bordered);
    return std::move(button)
        .buttonStyle(ButtonStyle::borderedProminent)
        .tint(Color::named("accent"))
        .environment([](EnvironmentValues& environment) { environment.appearsActive = true; });
}

} // namespace mirelund::app
