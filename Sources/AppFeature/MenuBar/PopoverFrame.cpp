/*
 * Builds the popover's header and footer as plain rows of nodes, with a spacer pushing each button
 * to the far end. Presses travel through the action callback given by the owner.
 */
#include "AppFeature/MenuBar/PopoverFrame.h"

namespace mirelund::app {

using namespace platform::ui;

Node PopoverHeader::body(ViewContext&) const {
    // The callback is copied into the button's closure, so a press does not depend on this view
    // value still existing.
    auto send = onAction;
    return hstack(VerticalAlignment::center, std::nullopt,
                  {text("Mirelund").font(Font{TextStyle::headline}).accessibilityAddTraits(AccessibilityTrait::header),
                   spacer(),
                   button(symbol("gearshape"),
                          [send] {
                              if (send) send(ViewAction::settingsTapped);
                          })
                       .buttonStyle(ButtonStyle::borderless)
                       .help("Settings\u2026")
                       .accessibilityLabel("Settings\u2026")});
}

Node PopoverFooter::body(ViewContext&) const {
    auto send = onAction;
    return hstack(VerticalAlignment::center, 6,
                  {view(ComponentStatusRow{viewState}), spacer(),
                   button("Quit",
                          [send] {
                              // Calling an empty std::function throws, so a footer without a
                              // callback ignores the press.
                              if (send) send(ViewAction::quitTapped);
                          })
                       .buttonStyle(ButtonStyle::bordered)
                       .controlSize(ControlSize::small)});
}

} // namespace mirelund::app
