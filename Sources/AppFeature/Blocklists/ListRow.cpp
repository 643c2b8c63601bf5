/*
 * Draws one row of the lists column: the face badge beside a stack of the name, the note of what
 * the list holds and, at times, a chip. ListRow::body wraps the chip's state in a ListRowChip,
 * whose own body gets symbol and colours from look() by the chip's kind.
 */
#include "AppFeature/Blocklists/ListRow.h"

#include "AppFeature/Shell/ListIdentityBadge.h"
#include "DesignSystem/WindowFont.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

struct ChipLook {
    const char* symbol;
    ShapeStyle ink;
    ShapeStyle fill;
};

// The scheduled kind leaves the switch for the last return, so each path yields a look. With no
// default case, a compiler that warns about unhandled cases can point here when a kind is added.
[[nodiscard]] ChipLook look(ListRowState::Chip::Kind kind) {
    using Kind = ListRowState::Chip::Kind;
    switch (kind) {
    case Kind::blocking: return {"lock.fill", Color::named("white"), Color::named("strong-green")};
    case Kind::cantStart:
        return {"exclamationmark.triangle.fill", Color::named("black").withOpacity(0.8),
                Color::named("orange").withOpacity(0.85)};
    case Kind::scheduled: break;
    }
    return {"calendar", HierarchicalStyle::primary, HierarchicalStyle::quaternary};
}

} // namespace

Node ListRowChip::body(ViewContext&) const {
    const auto [symbolName, ink, fill] = look(chip.kind);
    return label(chip.text, symbolName)
        .font(Font{TextStyle::caption, std::nullopt, FontWeight::semibold})
        .foregroundStyle(ink)
        .lineLimit(1)
        .padding(EdgeInsets::symmetric(7, 2))
        .background(Capsule{CornerStyle::continuous}, fill);
}

Node ListRow::body(ViewContext&) const {
    std::vector<Node> lines;
    lines.push_back(text(viewState.name).lineLimit(1));
    lines.push_back(text(viewState.row.holds)
                        .font(design::WindowFont::windowNote())
                        .foregroundStyle(HierarchicalStyle::secondary)
                        .lineLimit(1));
    // Pushed last so that it stands under the note; a row without a chip has just two lines and
    // keeps no empty space.
    if (viewState.row.chip) lines.push_back(view(ListRowChip{*viewState.row.chip}).padding(EdgeInsets{2, 0, 0, 0}));
    return hstack(
               VerticalAlignment::top, 8,
               {listIdentityBadge(viewState.identity, 20), vstack(HorizontalAlignment::leading, 2, std::move(lines))})
        .padding(EdgeInsets::symmetric(0, 3));
}

} // namespace mirelund::app
