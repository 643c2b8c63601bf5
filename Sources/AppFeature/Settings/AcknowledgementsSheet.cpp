/*
 * Draws the sheet from the value its owner hands in: a list of names beside the selected notice,
 * over a row with the closing button. Control leaves only as actions: the list's selection binding
 * turns a choice into a select action, and the button sends a done action. Neither changes
 * anything here, so the picture moves on only when the owner hands in a new value. The one piece
 * of local state is whether the list has the keyboard focus.
 */
#include "AppFeature/Settings/AcknowledgementsSheet.h"

#include "AppFeature/Settings/SettingsForm.h"
#include "AppFeature/Window/WindowType.h"
#include "DesignSystem/WindowFont.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using SheetAction = AcknowledgementsSheet::ViewAction;

[[nodiscard]] Node noticeList(const AcknowledgementsSheet& sheet, platform::Binding<bool> focused) {
    // The getter holds a copy of the name drawn, so the binding goes on giving the old name until
    // the owner answers with a new value. An owner that ignores a select action leaves the
    // selection where it was.
    platform::Binding<std::optional<std::string>> chosen(
        [name = sheet.viewState.selected.name] { return std::optional<std::string>(name); },
        [onAction = sheet.onAction](std::optional<std::string> name) {
            // A cleared selection is dropped: the detail needs a notice to draw, and the action
            // carries a name, not an absence.
            if (name) onAction(SheetAction::select(*name));
        });
    std::vector<Node> rows;
    for (const auto& notice : sheet.viewState.acknowledgements) {
        std::vector<Node> parts{text(notice.name).lineLimit(1), spacer()};
        if (notice.version) {
            parts.push_back(text(*notice.version)
                                .foregroundStyle(HierarchicalStyle::secondary)
                                .lineLimit(1)
                                .truncationMode(TruncationMode::middle));
        }
        // The tag is what the binding above is matched against, so it must be the same name that
        // `selected` carries. Two notices of one name would both answer to one selection.
        rows.push_back(hstack(VerticalAlignment::center, 6, std::move(parts))
                           .font(design::WindowFont::windowNote())
                           .tag(notice.name)
                           .id(notice.name));
    }
    return list(std::move(chosen), std::move(rows))
        .focused(std::move(focused))
        .frame(Frame{.minWidth = 220,
                     .idealWidth = 220,
                     .maxWidth = 220,
                     .maxHeight = kInfinity,
                     .alignment = Alignment::topLeading()})
        // The detail gives way to the list, never the list to the detail's long lines.
        .layoutPriority(1)
        // Named after the section that opens it: the sheet shows no title of its own.
        .accessibilityLabel("Acknowledgements")
        .accessibilityIdentifier("acknowledgement-list");
}

[[nodiscard]] Node noticeDetail(const Acknowledgement& notice) {
    std::vector<Node> source;
    if (notice.version) source.push_back(text(*notice.version).foregroundStyle(HierarchicalStyle::secondary));
    // A notice whose address does not parse with a scheme shows no link; with no version either,
    // this row is empty and the name and licence still stand.
    if (notice.hasLink()) source.push_back(link(notice.linkTitle(), notice.url));
    return scrollView(
               Axis::vertical, true,
               vstack(HorizontalAlignment::leading, 4,
                      {text(notice.name).font(design::WindowFont::windowEmphasis()),
                       hstack(VerticalAlignment::center, 6, std::move(source)).font(design::WindowFont::windowNote()),
                       text(notice.licence)
                           .font(settings::monospacedNote())
                           .fixedSize(false, true)
                           .padding(EdgeInsets{8, 0, 0, 0})
                           .accessibilityIdentifier("acknowledgement-licence")})
                   .padding(16)
                   .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::topLeading()}))
        .id(notice.name);
}

} // namespace

Node AcknowledgementsSheet::body(ViewContext& context) const {
    const auto send = onAction;
    // Starts false and is raised only on appearing, when the list it is bound to has been drawn.
    auto listFocused = context.state("listFocused", false);
    return windowType(
               vstack(HorizontalAlignment::leading, 0,
                      {hstack(VerticalAlignment::top, 0,
                              {noticeList(*this, listFocused.binding()), divider(), noticeDetail(viewState.selected)})
                           .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity}),
                       divider(),
                       hstack(VerticalAlignment::center, 0,
                              {spacer(), button("Done", [send] { send(SheetAction::done()); })
                                             .keyboardShortcut(KeyboardShortcut::defaultAction())
                                             .buttonStyle(ButtonStyle::borderedProminent)
                                             .accessibilityIdentifier("acknowledgements-done")})
                           .padding(12)})
                   .frame(680, 460))
        .accessibilityIdentifier("acknowledgements-sheet")
        .onAppear([listFocused] { listFocused.set(true); });
}

} // namespace mirelund::app
