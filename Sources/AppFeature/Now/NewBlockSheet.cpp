/*
 * Stacks a heading and the launcher's set-up form, passing the pane's model through, and wraps
 * both in the window's type styling.
 */
#include "AppFeature/Now/NewBlockSheet.h"

#include "AppFeature/MenuBar/MenuBarContentView.h"
#include "AppFeature/Window/WindowType.h"
#include "DesignSystem/WindowFont.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

using namespace platform::ui;

Node NewBlockSheet::body(ViewContext&) const {
    Frame fixed;
    fixed.width = width;
    fixed.alignment = Alignment::leading();
    // The padding lies inside the fixed frame, so the form gets 620 - 2 × 18 = 584 points of
    // width.
    return windowType(vstack(HorizontalAlignment::leading, 12,
                             {text(std::string(title))
                                  .font(design::WindowFont::windowTitle())
                                  .accessibilityAddTraits(AccessibilityTrait::header),
                              view(LauncherSetup{viewModel, SessionSetupView::Placement::sheet})})
                          .padding(18)
                          .frame(fixed));
}

} // namespace mirelund::app
