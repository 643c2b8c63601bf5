/*
 * Builds the section's rows from one view state and reports taps through `onAction`, with handlers
 * that capture copies of the callback and of `isOn`, so that they do not depend on how long this
 * value lives.
 */
#include "AppFeature/Settings/LoginItemSettingsSection.h"

#include "AppFeature/Settings/SettingsForm.h"

namespace mirelund::app {

using namespace platform::ui;

Node LoginItemSettingsSection::body(ViewContext&) const {
    const auto send = onAction;
    // The switch shows the state read last; flipping it only asks.
    platform::Binding<bool> isOn([on = viewState.isOn] { return on; },
                                 [send](bool wanted) { send(ViewAction::setOpensAtLogin(wanted)); });
    std::vector<Node> rows;
    rows.push_back(settings::switchRow("Open Mirelund at login", std::nullopt, std::move(isOn))
                       .disabled(!viewState.canSwitch)
                       .accessibilityIdentifier("login-item-switch"));
    if (viewState.note) rows.push_back(settings::footnote(*viewState.note).accessibilityIdentifier("login-item-note"));
    // Independent of the note: after a failed switch the note carries the failure, and this button
    // still shows while approval is pending.
    if (viewState.showsOpenLoginItems) {
        rows.push_back(button("Open Login Items\u2026", [send] {
                           send(ViewAction::openLoginItemsTapped());
                       }).accessibilityIdentifier("open-login-items"));
    }
    return settings::section("Startup", std::move(rows), {settings::footnote(std::string(footer))});
}

} // namespace mirelund::app
