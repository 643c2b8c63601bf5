/*
 * Turns a picker state into a row of chips with an optional caption below it, and passes presses
 * out through the callback without changing anything itself. Availability is applied at two
 * levels: each chip has its own flag, and the state's flag covers the whole stack.
 */
#include "AppFeature/Blocklists/BreakPicker.h"

#include "AppFeature/Schedules/SelectableChip.h"
#include "AppFeature/Sessions/NoteFont.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

Node choiceCaption(const BreakChoice::Caption& caption, Font font) {
    // The pointer is null for a summary, and that one test picks both the words and the colour, so
    // the two cannot disagree.
    const auto* problem = std::get_if<BreakChoice::Problem>(&caption);
    const std::string& words = problem ? problem->text : std::get<BreakChoice::Summary>(caption).text;
    return design::wrapping(
        text(words)
            .font(std::move(font))
            .foregroundStyle(problem ? ShapeStyle(Color::named("orange")) : ShapeStyle(HierarchicalStyle::secondary)));
}

Node BreakPicker::body(ViewContext& context) const {
    std::vector<Node> chips;
    for (const auto& chip : viewState.chips) {
        Node made = selectableChip(button(chip.label,
                                          [onAction = onAction, pattern = chip.pattern] {
                                              // The closure owns copies of the callback and the
                                              // pattern, so a press does not depend on this picker
                                              // still existing. With no callback set, a press does
                                              // nothing.
                                              if (onAction) onAction(ViewAction{pattern});
                                          }),
                                   chip.isOn)
                        .disabled(!chip.isEnabled)
                        .help(chip.help);
        if (chip.isOn) made = std::move(made).accessibilityAddTraits(AccessibilityTrait::selected);
        chips.push_back(std::move(made).id(chip.id));
    }
    std::vector<Node> rows;
    rows.push_back(hstack(VerticalAlignment::center, 4, std::move(chips))
                       .accessibilityElement(AccessibilityChildren::contain)
                       .accessibilityLabel("Breaks"));
    // Without a caption the stack holds the chip row alone.
    if (viewState.caption)
        rows.push_back(choiceCaption(*viewState.caption, noteFont(context.environment())).id("caption"));
    return vstack(HorizontalAlignment::leading, 6, std::move(rows)).disabled(!viewState.isEnabled);
}

Node breakPicker(BreakPicker::ViewState viewState, std::function<void(BreakPicker::ViewAction)> onAction) {
    return view(BreakPicker{std::move(viewState), std::move(onAction)});
}

} // namespace mirelund::app
