/*
 * Lays the tip out as one padded row: a symbol, a column of text lines and a close button. The
 * view state is only read here. A click goes out through `onAction`, and nothing in the row hides
 * itself, so it stays until the owner stops showing it.
 */
#include "AppFeature/Intents/SiriTip.h"

#include "AppFeature/Formatting/Typography.h"
#include "DesignSystem/Radius.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

Node SiriTip::body(ViewContext&) const {
    std::vector<Node> lines{text("Ask Siri").font(Font{TextStyle::caption, std::nullopt, FontWeight::semibold})};
    // Phrases and commands pair up by index. A phrase without a command stands alone, and a
    // command beyond the last phrase is not shown: two phrases and one command give the heading,
    // phrase, command, phrase.
    for (std::size_t index = 0; index < viewState.phrases.size(); ++index) {
        lines.push_back(design::wrapping(text(Typography::quoted(viewState.phrases[index]))
                                             .font(Font{TextStyle::caption})
                                             .foregroundStyle(HierarchicalStyle::secondary)));
        if (index < viewState.commands.size()) {
            lines.push_back(
                design::wrapping(text(viewState.commands[index])
                                     .font(Font{TextStyle::caption, std::nullopt, std::nullopt, FontDesign::monospaced})
                                     .foregroundStyle(HierarchicalStyle::secondary)));
        }
    }
    Frame fill;
    fill.maxWidth = kInfinity;
    fill.alignment = Alignment::leading();
    const Shape box = RoundedRectangle{design::Radius::section, CornerStyle::continuous};
    return hstack(VerticalAlignment::firstTextBaseline, 8,
                  {symbol("terminal").foregroundStyle(HierarchicalStyle::secondary).accessibilityHidden(),
                   vstack(HorizontalAlignment::leading, 2, std::move(lines)), spacer(4),
                   button(symbol("xmark").font(Font{TextStyle::caption}),
                          [onAction = onAction] {
                              // The handler holds its own copy of the callback, so it needs
                              // nothing from this value at the click. Calling an empty
                              // std::function would throw.
                              if (onAction) onAction(ViewAction::closeTapped);
                          })
                       .buttonStyle(ButtonStyle::borderless)
                       .help("Hide this tip")
                       .accessibilityLabel("Hide this tip")})
        .padding(10)
        .frame(fill)
        .background(shape(box).fill(HierarchicalStyle::quaternary).opacity(0.4));
}

} // namespace mirelund::app
