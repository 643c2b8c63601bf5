/*
 * Builds the panel from one kind of round cell, used once for symbols and once for tints. Each
 * cell varies one half of the current face and keeps the other, so a press carries a complete face
 * and the receiver has nothing to merge. The symbol grid follows the columns it is given, while
 * the tints form a single plain row.
 */
#include "AppFeature/Blocklists/ListFacePicker.h"

#include "AppFeature/Shell/ListIdentityBadge.h"
#include "DesignSystem/TintGradient.h"
#include "DesignSystem/WindowFont.h"

#include <cctype>

namespace mirelund::app {

using namespace platform::ui;

namespace {

// A ring 3 points outside the cell's content, kept (transparent) when off so the cell never changes size.
[[nodiscard]] Node selectionRing(bool isOn) {
    return shape(Circle{})
        .stroke(isOn ? Color::named("accent") : Color::clear(), StrokeStyle{.lineWidth = 2})
        .padding(-3);
}

// A plain button over `content`, 30 points square and round to the pointer, named by `name`.
[[nodiscard]] Node faceCell(Node content, bool isOn, const std::string& name, std::function<void()> action) {
    // The ring is laid over the content before the frame is applied, so it follows the content's
    // size: a swatch of 22 points gets a ring 28 across.
    Node cell =
        button(std::move(content).overlay(selectionRing(isOn)).frame(30, 30).contentShape(Circle{}), std::move(action))
            .buttonStyle(ButtonStyle::plain)
            .help(name)
            .accessibilityLabel(name);
    if (isOn) cell = std::move(cell).accessibilityAddTraits(AccessibilityTrait::selected);
    return cell;
}

} // namespace

std::vector<GridItem> ListFacePicker::editorColumns() {
    // Eight columns of 30 with seven gaps of 6 make the grid 282 points wide.
    return std::vector<GridItem>(8, GridItem{GridItem::Size::fixed, 30, kInfinity, 6});
}

std::string ListFacePicker::tintLabel(ListTint tint) {
    std::string label(rawValue(tint));
    // Only the first letter changes, so "blue" gives "Blue". The cast to unsigned char is needed
    // because toupper is undefined for negative values.
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return label;
}

Node ListFacePicker::body(ViewContext&) const {
    const auto& current = viewState.identity;
    // Each call returns a handler with its own copy of the callback and the action, so the cells
    // do not depend on this picker or on the loop variables.
    const auto send = [onAction = onAction](ViewAction action) {
        return [onAction, action = std::move(action)] {
            if (onAction) onAction(action);
        };
    };

    std::vector<Node> symbols;
    for (const auto& entry : ListIdentity::pickableSymbols) {
        // The candidate is both what the cell previews and what a press sends, so the user gets
        // exactly the face shown.
        const ListIdentity candidate{std::string(entry.symbol), current.tint};
        symbols.push_back(faceCell(listIdentityBadge(candidate, 26), entry.symbol == current.symbol,
                                   std::string(entry.label), send(ViewAction::pick(candidate)))
                              .id(std::string(entry.symbol)));
    }

    std::vector<Node> tints;
    for (const auto tint : ListTints::allCases) {
        const Node swatch = design::tintGradient(std::string(rawValue(tint)), Circle{}).frame(22, 22);
        tints.push_back(
            faceCell(swatch, tint == current.tint, tintLabel(tint), send(ViewAction::pick({current.symbol, tint}))));
    }

    std::vector<Node> stack;
    stack.push_back(grid(columns, Alignment::leading(), 6, std::move(symbols)));
    stack.push_back(hstack(VerticalAlignment::center, 6, std::move(tints)));
    if (viewState.hasChosenFace) {
        // A reset carries an empty face, so the receiver must look at the kind before reading the
        // identity.
        stack.push_back(button("Use the default icon", send(ViewAction::reset()))
                            .buttonStyle(ButtonStyle::link)
                            .font(design::WindowFont::windowNote()));
    }
    return vstack(HorizontalAlignment::leading, 12, std::move(stack)).padding(14);
}

} // namespace mirelund::app
