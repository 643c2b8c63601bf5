#include "AppFeature/Sessions/StartButton.h"

#include "DesignSystem/Shimmer.h"
#include "DesignSystem/WorkingOrb.h"

namespace mirelund::app {

using namespace platform::ui;

Node drawnActive(Node control) {
    return std::move(control).environment([](EnvironmentValues& environment) { environment.appearsActive = true; });
}

Node StartButton::body(ViewContext&) const {
    std::vector<Node> parts;
    // No orb at all while idle, so that the title alone is centred.
    if (viewState.isBusy) parts.push_back(design::workingOrb(16));
    parts.push_back(design::shimmer(text(viewState.title), viewState.isBusy));
    Node row = hstack(VerticalAlignment::center, std::nullopt, std::move(parts));
    Frame wide;
    wide.maxWidth = kInfinity;
    if (viewState.fillsWidth) row = std::move(row).frame(wide);
    Node pressable = button(std::move(row), [onAction = onAction] {
        if (onAction) onAction(ViewAction::tapped);
    });
    // The button is given the width too, so that a page, whose buttons do not grow with their label, still centres
    // it in the full width.
    if (viewState.fillsWidth) pressable = std::move(pressable).frame(wide);
    return drawnActive(std::move(pressable).buttonStyle(ButtonStyle::borderedProminent))
        .controlSize(ControlSize::large)
        .disabled(!viewState.isEnabled);
}

} // namespace mirelund::app
