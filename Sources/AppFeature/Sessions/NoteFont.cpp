/*
 * Picks the note font from the environment on each call, so views pass their current environment
 * and keep no font themselves.
 */
#include "AppFeature/Sessions/NoteFont.h"

#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"

namespace mirelund::app {

platform::ui::Font noteFont(const platform::ui::EnvironmentValues& environment) {
    if (environment[design::usesWindowLayout]) return design::WindowFont::windowNote();
    return platform::ui::Font{platform::ui::TextStyle::caption};
}

} // namespace mirelund::app
