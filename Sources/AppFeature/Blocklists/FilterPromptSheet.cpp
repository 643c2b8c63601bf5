/*
 * Lays out the offer as one fixed column of texts above a row of two buttons, and reports the
 * pressed button as a ViewAction. The content is constant, so the sheet needs no state and does
 * not use its view context.
 */
#include "AppFeature/Blocklists/FilterPromptSheet.h"

#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"

namespace mirelund::app {

using namespace platform::ui;
using design::WindowFont;

Node FilterPromptSheet::body(ViewContext&) const {
    // Wraps an action in a closure that owns a copy of the callback, so a button's handler does
    // not refer back to this sheet. An unset callback makes the press do nothing.
    const auto send = [onAction = onAction](ViewAction action) {
        return [onAction, action] {
            if (onAction) onAction(action);
        };
    };
    // The padding is applied inside the frame, so the texts get 460 - 2 * 18 = 424 points of
    // width. The font set on the whole stack serves the first text, which names none.
    return vstack(HorizontalAlignment::leading, 12,
                  {
                      text("Blocking apps needs the network filter").font(WindowFont::windowTitle()),
                      text("Mirelund blocks an app by stopping its internet, and only the network filter can do "
                           "that. macOS will ask you to allow it once.")
                          .fixedSize(false, true),
                      text("Your sites stay blocked either way. If the filter is switched off, apps are no longer "
                           "blocked, and Mirelund tells you.")
                          .font(WindowFont::windowNote())
                          .foregroundStyle(HierarchicalStyle::secondary)
                          .fixedSize(false, true),
                      hstack(VerticalAlignment::center, std::nullopt,
                             {spacer(),
                              button("Not now", send(ViewAction::notNowTapped))
                                  .keyboardShortcut(KeyboardShortcut::cancelAction()),
                              button("Turn on the filter", send(ViewAction::turnOnTapped))
                                  .keyboardShortcut(KeyboardShortcut::defaultAction())}),
                  })
        .padding(18)
        .frame(460, std::nullopt)
        .font(WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true);
}

} // namespace mirelund::app
