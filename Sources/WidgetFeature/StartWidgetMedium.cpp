/*
 * Turns one face into the node tree of the medium layout. The body asks chipOffer for the face's
 * chip, then visits the variant; each branch stacks a column out of the small helpers here and the
 * shared widget components. The chip is built only in branches whose face has an offer, which ties
 * this layout to the cases chipOffer covers. Whatever the branch returns is finally stretched over
 * the whole widget.
 */
#include "WidgetFeature/StartWidgetMedium.h"

#include "WidgetFeature/StartWidgetWords.h"

namespace mirelund::widget {

namespace ui = platform::ui;

namespace {

using Face = StartWidgetFace;

[[nodiscard]] ui::Node mediumNote(const std::string& text, ui::TextStyle style) {
    return ui::text(text).font(ui::Font{style}).foregroundStyle(ui::HierarchicalStyle::secondary).lineLimit(1);
}

[[nodiscard]] ui::Node mediumTitle(const std::string& text, int lines) {
    return ui::text(text).font(ui::Font{ui::TextStyle::headline}).lineLimit(lines);
}

// Without a detail the text stack holds the title alone, so the tile is centred on the title. With
// one, it is centred on title and note together.
[[nodiscard]] ui::Node mediumHeader(std::string symbol, const std::string& heading,
                                    const std::optional<std::string>& detail, bool muted) {
    std::vector<ui::Node> texts{mediumTitle(heading, 2)};
    if (detail) texts.push_back(mediumNote(*detail, ui::TextStyle::subheadline));
    return ui::hstack(
        ui::VerticalAlignment::center, 12,
        {widgetTile(std::move(symbol), muted), ui::vstack(ui::HorizontalAlignment::leading, 2, std::move(texts))});
}

[[nodiscard]] ui::Node mediumColumn(std::vector<ui::Node> children) {
    return ui::vstack(ui::HorizontalAlignment::leading, 8, std::move(children));
}

} // namespace

ui::Node StartWidgetMedium::body(ui::ViewContext&) const {
    const auto offer = chipOffer(face);
    // A lambda, so that the offer is dereferenced only when a branch asks for the chip. For
    // running and scheduled faces the optional is empty, and building the node up front would read
    // through it.
    auto pressElement = [&] { return press(offer->action, WidgetChip{offer->title, offer->symbol}).fixedSize(); };
    // Each branch is compiled only for its own alternative, which is why it may name fields the
    // others lack. The explicit return type makes every branch yield the same node type, as
    // std::visit requires.
    ui::Node drawn = std::visit(
        [&](const auto& shown) -> ui::Node {
            using Shown = std::decay_t<decltype(shown)>;
            if constexpr (std::is_same_v<Shown, Face::Ready>) {
                auto lists = ui::hstack(
                    ui::VerticalAlignment::center, 8,
                    {ui::view(WidgetListFaces{shown.lists}), mediumNote(shown.listNames, ui::TextStyle::footnote)});
                return mediumColumn({mediumHeader("lock.open.fill", shown.name, std::nullopt, false), ui::spacer(0),
                                     std::move(lists), pressElement()});
            } else if constexpr (std::is_same_v<Shown, Face::Confirming>) {
                // The ready face inside supplies the question as heading in place of the plain
                // name; the list row is left out and the warning stands as the detail.
                return mediumColumn(
                    {mediumHeader("lock.fill", shown.ready.question, std::string(StartWidgetWords::warning), false),
                     ui::spacer(0), pressElement()});
            } else if constexpr (std::is_same_v<Shown, Face::Running>) {
                // The spacer takes the width left over and pushes the countdown to the trailing
                // edge. The cap of 96 keeps the countdown from crowding out a long name, which may
                // run to two lines.
                auto top = ui::hstack(ui::VerticalAlignment::center, 12,
                                      {widgetTile("lock.fill", false), mediumTitle(shown.name, 2), ui::spacer(0),
                                       ui::view(WidgetCountdown{shown.interval})
                                           .multilineTextAlignment(ui::TextAlignment::trailing)
                                           .frame(ui::Frame{.maxWidth = 96, .alignment = ui::Alignment::trailing()})});
                // Faces and names stay leading, the status trailing, with the spacer between them.
                auto status = ui::hstack(ui::VerticalAlignment::center, 8,
                                         {ui::view(WidgetListFaces{shown.lists}),
                                          mediumNote(shown.listNames, ui::TextStyle::footnote), ui::spacer(0),
                                          mediumNote(shown.status, ui::TextStyle::footnote)});
                // The progress takes the bottom place the chip has elsewhere, as a running face
                // offers none. It gets the same interval as the countdown, so both describe the
                // same block.
                return mediumColumn({std::move(top), ui::spacer(0), std::move(status),
                                     ui::view(WidgetRunningProgress{shown.interval})});
            } else if constexpr (std::is_same_v<Shown, Face::Scheduled>) {
                // No chip here either; equal spacers above and below keep the header in the middle
                // of the height.
                return mediumColumn(
                    {ui::spacer(0), mediumHeader("lock.fill", shown.name, shown.status, false), ui::spacer(0)});
            } else if constexpr (std::is_same_v<Shown, Face::Notice>) {
                // Built by hand instead of with mediumHeader, which centres its tile and stops at
                // two lines. A notice may take three, and top alignment keeps the tile level with
                // the first.
                auto row = ui::hstack(ui::VerticalAlignment::top, 12,
                                      {widgetTile("exclamationmark", true), mediumTitle(shown.text, 3)});
                return mediumColumn({std::move(row), ui::spacer(0), pressElement()});
            } else {
                // The last branch takes whatever is not named above, today only the empty face. A
                // new alternative would compile and be drawn as empty, so give it a branch of its
                // own.
                return mediumColumn(
                    {mediumHeader("lock.open.fill", std::string(StartWidgetWords::emptyTitle), std::nullopt, true),
                     ui::spacer(0), pressElement()});
            }
        },
        face.face);
    return std::move(drawn).frame(ui::Frame::filling(ui::Alignment::topLeading()));
}

} // namespace mirelund::widget
