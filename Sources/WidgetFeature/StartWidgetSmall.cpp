/*
 * Turns one face into the node tree of the small layout. Every branch goes through smallColumn: a
 * tile on top, then a gap, then the texts and the chip or progress at the bottom. The chip comes
 * from the same chipOffer the medium size uses, and is built only for faces that have an offer.
 * The result is stretched over the whole widget and held at the top leading corner.
 */
#include "WidgetFeature/StartWidgetSmall.h"

#include "WidgetFeature/StartWidgetWords.h"

namespace mirelund::widget {

namespace ui = platform::ui;

namespace {

using Face = StartWidgetFace;

// The raised layout priority favours the name over its neighbours when room is short; the line
// limit still caps it.
[[nodiscard]] ui::Node smallNameText(const std::string& name, int lines) {
    return ui::text(name).font(ui::Font{ui::TextStyle::headline}).lineLimit(lines).layoutPriority(1);
}

[[nodiscard]] ui::Node smallNote(const std::string& text) {
    return ui::text(text)
        .font(ui::Font{ui::TextStyle::caption})
        .foregroundStyle(ui::HierarchicalStyle::secondary)
        .lineLimit(1);
}

// The name's unbounded maximum width lets it take all the free width, which pushes the list faces
// to the trailing edge. Top alignment keeps them beside the first line when the name wraps to two.
[[nodiscard]] ui::Node smallNamesRow(const std::string& name, const std::vector<WidgetList>& lists) {
    return ui::hstack(
        ui::VerticalAlignment::top, 8,
        {smallNameText(name, 2).frame(ui::Frame{.maxWidth = ui::kInfinity, .alignment = ui::Alignment::leading()}),
         ui::view(WidgetListFaces{lists}).padding(ui::EdgeInsets{2, 0, 0, 0})});
}

// The column: the first element on top, one gap taking all free height, the rest at the bottom.
[[nodiscard]] ui::Node smallColumn(ui::Node first, std::vector<ui::Node> rest) {
    std::vector<ui::Node> children{std::move(first), ui::spacer(0)};
    // Order is kept, so a rest of three, as on the running face, gives five children: the top
    // element, the gap and the three below it.
    for (auto& node : rest) children.push_back(std::move(node));
    return ui::vstack(ui::HorizontalAlignment::leading, 4, std::move(children));
}

} // namespace

ui::Node StartWidgetSmall::body(ui::ViewContext&) const {
    const auto offer = chipOffer(face);
    // Call this only from branches whose face has an offer. It dereferences the optional at the
    // moment of the call, and running and scheduled faces leave that empty.
    auto pressElement = [&] {
        return press(offer->action, WidgetChip{offer->title, offer->symbol}).padding(ui::EdgeInsets{2, 0, 0, 0});
    };
    ui::Node drawn = std::visit(
        [&](const auto& shown) -> ui::Node {
            using Shown = std::decay_t<decltype(shown)>;
            if constexpr (std::is_same_v<Shown, Face::Ready>) {
                return smallColumn(widgetTile("lock.open.fill", false),
                                   {smallNamesRow(shown.name, shown.lists), pressElement()});
            } else if constexpr (std::is_same_v<Shown, Face::Confirming>) {
                // The question gets one line, not the two a name has elsewhere, since the warning
                // and the chip must fit below it.
                return smallColumn(widgetTile("lock.fill", false),
                                   {smallNameText(shown.ready.question, 1),
                                    smallNote(std::string(StartWidgetWords::warning)), pressElement()});
            } else if constexpr (std::is_same_v<Shown, Face::Running>) {
                // The countdown shares the top row with the tile, leaving the bottom for the
                // names, the progress and the status. Both time views take the same interval.
                auto top = ui::hstack(ui::VerticalAlignment::center, 8,
                                      {widgetTile("lock.fill", false), ui::view(WidgetCountdown{shown.interval})});
                return smallColumn(std::move(top),
                                   {smallNamesRow(shown.name, shown.lists),
                                    ui::view(WidgetRunningProgress{shown.interval}), smallNote(shown.status)});
            } else if constexpr (std::is_same_v<Shown, Face::Scheduled>) {
                // No chip: a scheduled face has no offer to dereference.
                return smallColumn(widgetTile("lock.fill", false),
                                   {smallNameText(shown.name, 2), smallNote(shown.status)});
            } else if constexpr (std::is_same_v<Shown, Face::Notice>) {
                // A notice is a sentence, not a name, so it is set smaller than smallNameText
                // would set it and may run to three lines.
                auto text = ui::text(shown.text)
                                .font(ui::Font{ui::TextStyle::subheadline, std::nullopt, ui::FontWeight::semibold})
                                .lineLimit(3)
                                .layoutPriority(1);
                return smallColumn(widgetTile("exclamationmark", true), {std::move(text), pressElement()});
            } else {
                // Reached by the empty face alone today. A new alternative would also land here
                // and be drawn as empty without a compile error.
                return smallColumn(widgetTile("lock.open.fill", true),
                                   {smallNameText(std::string(StartWidgetWords::emptyTitle), 2), pressElement()});
            }
        },
        face.face);
    return std::move(drawn).frame(ui::Frame::filling(ui::Alignment::topLeading()));
}

} // namespace mirelund::widget
