/*
 * Sets the window's look on the outside of the content, so a view inside can still choose its own
 * font.
 */
#include "AppFeature/Window/WindowType.h"

#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "Platform/Ui/Node.h"

namespace mirelund::app {

using namespace platform::ui;

Node windowType(Node content) {
    return std::move(content)
        .font(design::WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true);
}

} // namespace mirelund::app
