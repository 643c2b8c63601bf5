#pragma once

// The pieces the settings panes are laid out with, so their sections look alike: a section of a
// grouped form (a header, its rows in a framed box divided by lines, footer lines under it), a wrapping note in
// the window's note font, and a switch row with its title and the line under it.

#include "Platform/Observation/Binding.h"
#include "Platform/Ui/Node.h"

#include <optional>
#include <string>
#include <vector>

namespace mirelund::app::settings {

[[nodiscard]] platform::ui::Node section(std::string header, std::vector<platform::ui::Node> rows,
                                         std::vector<platform::ui::Node> footer = {});
[[nodiscard]] platform::ui::Node note(std::string line, platform::ui::ShapeStyle style);
// The note font in its monospaced form, for lines a person may type or copy.
[[nodiscard]] platform::ui::Font monospacedNote();
// A note in the secondary style, for footers.
[[nodiscard]] platform::ui::Node footnote(std::string line);
// The title and, under it, `subtitle` in the note font; the switch at the trailing edge shows `isOn`.
[[nodiscard]] platform::ui::Node switchRow(std::string title, std::optional<std::string> subtitle,
                                           platform::Binding<bool> isOn);
// A label at the leading edge, its value at the trailing one.
[[nodiscard]] platform::ui::Node labelledRow(std::string title, platform::ui::Node value);
// A pane's form: its sections one under another, scrolling, in the app window's look.
[[nodiscard]] platform::ui::Node form(std::vector<platform::ui::Node> sections, std::string identifier);

} // namespace mirelund::app::settings
