/*
 * Builds the nodes that settings panes are composed from. The row and note builders each return a
 * single node, section gathers such nodes under a header, and form stacks finished sections into
 * one scrolling page. No function here keeps state: strings and nodes arrive by value and are
 * moved into the result, so a caller gives up whatever it moves in.
 */
#include "AppFeature/Settings/SettingsForm.h"

#include "AppFeature/Window/WindowType.h"
#include "DesignSystem/SectionBox.h"
#include "DesignSystem/SettingsSwitch.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app::settings {

using namespace platform::ui;

Node section(std::string header, std::vector<Node> rows, std::vector<Node> footer) {
    std::vector<Node> divided;
    for (auto& row : rows) {
        // Tests the output rather than an index, so a divider goes before each row except the
        // first: three rows become five nodes, one row stays one, and no rows give an empty box.
        if (!divided.empty()) divided.push_back(divider());
        divided.push_back(std::move(row));
    }
    std::vector<Node> parts;
    parts.push_back(text(std::move(header))
                        .font(design::WindowFont::windowEmphasis())
                        .accessibilityAddTraits(AccessibilityTrait::header));
    parts.push_back(design::sectionBox(vstack(HorizontalAlignment::leading, 8, std::move(divided))));
    // Without footer lines no stack is added, so the outer stack has just the header and the box
    // as children.
    if (!footer.empty()) {
        parts.push_back(vstack(HorizontalAlignment::leading, 6, std::move(footer)).padding(EdgeInsets{0, 10, 0, 10}));
    }
    return vstack(HorizontalAlignment::leading, 6, std::move(parts));
}

Node note(std::string line, ShapeStyle style) {
    return design::wrapping(
        text(std::move(line)).font(design::WindowFont::windowNote()).foregroundStyle(std::move(style)));
}

Font monospacedNote() {
    // A local copy: changing its design leaves the window's note font as it was for other callers.
    auto font = design::WindowFont::windowNote();
    font.design = FontDesign::monospaced;
    return font;
}

Node footnote(std::string line) { return note(std::move(line), HierarchicalStyle::secondary); }

Node switchRow(std::string title, std::optional<std::string> subtitle, platform::Binding<bool> isOn) {
    std::vector<Node> lines;
    // Copied, not moved, because the title is needed again below: the toggle's own label is empty,
    // and the accessibility label gives the switch its name.
    lines.push_back(text(title));
    if (subtitle) lines.push_back(footnote(std::move(*subtitle)));
    return hstack(VerticalAlignment::center, 10,
                  {vstack(HorizontalAlignment::leading, 2, std::move(lines)), spacer(),
                   design::settingsSwitch(toggle("", std::move(isOn)), true).accessibilityLabel(title)});
}

Node labelledRow(std::string title, Node value) {
    return hstack(VerticalAlignment::center, 8, {text(std::move(title)), spacer(), std::move(value)});
}

Node form(std::vector<Node> sections, std::string identifier) {
    // The inner frame stretches the padded column to the available width and the outer one
    // stretches the scroll view; both align to the top leading corner, so a short form does not
    // float in the middle.
    return windowType(scrollView(Axis::vertical, true,
                                 vstack(HorizontalAlignment::leading, 20, std::move(sections))
                                     .padding(20)
                                     .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::topLeading()}))
                          .frame(Frame::filling(Alignment::topLeading())))
        .accessibilityIdentifier(std::move(identifier));
}

} // namespace mirelund::app::settings
