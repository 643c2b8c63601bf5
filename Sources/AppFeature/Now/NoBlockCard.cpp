/*
 * Draws the card that offers to start a block, in one of two forms chosen by whether a last set-up
 * is present. Without one, the header carries a single prominent button; with one, two tiles below
 * the header offer that set-up or a new one. Each tile reports a plain tap, which the card
 * translates into its own action, so the owner hears from one callback.
 */
#include "AppFeature/Now/NoBlockCard.h"

#include "DesignSystem/SectionBox.h"
#include "DesignSystem/WindowFont.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

using namespace platform::ui;

Node NoBlockChoice::body(ViewContext&) const {
    const RoundedRectangle tile{6, CornerStyle::continuous};
    Frame wide;
    wide.maxWidth = kInfinity;
    wide.alignment = Alignment::leading();
    // The content shape covers the padded tile, so a click on its blank parts counts too. The
    // detail keeps its full height and wraps rather than being cut off. A primary tile differs
    // only in its border's colour and width.
    auto label = vstack(HorizontalAlignment::leading, 4,
                        {text(viewState.title).font(Font::system(14, FontWeight::semibold)),
                         text(viewState.detail)
                             .font(design::WindowFont::windowNote())
                             .foregroundStyle(HierarchicalStyle::secondary)
                             .multilineTextAlignment(TextAlignment::leading)
                             .fixedSize(false, true)})
                     .frame(wide)
                     .padding(12)
                     .contentShape(tile)
                     .overlay(viewState.isPrimary ? shape(tile).strokeBorder(Color::named("accent"), 1.5)
                                                  : shape(tile).strokeBorder(Color::named("separator"), 1));
    // The plain style leaves the tile's border as its only decoration.
    return button(std::move(label),
                  [onAction = onAction] {
                      if (onAction) onAction(ViewAction::tapped);
                  })
        .buttonStyle(ButtonStyle::plain);
}

// Only a known false gives the first-block title; an absent value is treated like true.
std::string NoBlockCard::startTitle(std::optional<bool> hasSeenBlock) {
    return std::string(hasSeenBlock == false ? firstBlockTitle : lastBlockTitle);
}

Node NoBlockCard::body(ViewContext&) const {
    // Captures a copy of the callback rather than the view, so the buttons can outlive this value.
    // An unset callback makes a press do nothing.
    const auto send = [onAction = onAction](ViewAction action) {
        if (onAction) onAction(action);
    };
    std::vector<Node> headerRow{
        vstack(HorizontalAlignment::leading, 4,
               {text(std::string(heading))
                    .font(Font::system(18, FontWeight::semibold))
                    .accessibilityAddTraits(AccessibilityTrait::header),
                text(std::string(explanation))
                    .font(design::WindowFont::windowNote())
                    .foregroundStyle(HierarchicalStyle::secondary)}),
        spacer(),
    };
    // The header offers a new block only when the tiles do not, so the choice appears once.
    if (!viewState.lastSetup) {
        // The button keeps its accent colour while the window is inactive.
        headerRow.push_back(button(std::string(newBlockTitle), [send] { send(ViewAction::newBlockTapped); })
                                .buttonStyle(ButtonStyle::borderedProminent)
                                .environment([](EnvironmentValues& e) { e.appearsActive = true; })
                                .id("new-block"));
    }
    std::vector<Node> column{hstack(VerticalAlignment::center, 14, std::move(headerRow)).id("header")};
    if (viewState.lastSetup) {
        // Two equal columns: the tiles share the row whatever their texts' lengths.
        const GridItem half{GridItem::Size::flexible, 0, kInfinity, 10};
        // The set-up is dereferenced under the check above. Its tile comes first and is the
        // primary one.
        column.push_back(
            grid({half, half}, Alignment::topLeading(), std::nullopt,
                 {view(NoBlockChoice{{viewState.startTitle, *viewState.lastSetup, true},
                                     [send](NoBlockChoice::ViewAction) { send(ViewAction::lastSetupTapped); }}),
                  view(NoBlockChoice{{std::string(newBlockTitle), std::string(newBlockDetail), false},
                                     [send](NoBlockChoice::ViewAction) { send(ViewAction::newBlockTapped); }})},
                 false)
                .id("choices"));
    }
    return design::sectionBox(vstack(HorizontalAlignment::leading, 12, std::move(column)).padding(6));
}

} // namespace mirelund::app
