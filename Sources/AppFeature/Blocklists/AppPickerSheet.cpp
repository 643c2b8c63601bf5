/*
 * Turns one view state into the sheet's node tree, and presses and typing into `ViewAction`
 * values. `body` wraps the stored callback in `send` and hands that down to `rows` and
 * `suggestion`; `rows` draws each app through `appRow`. No state is changed here, so a tap or a
 * typed letter has a visible result only once the sheet is built again from a newer view state.
 */
#include "AppFeature/Blocklists/AppPickerSheet.h"

#include "AppFeature/Shell/AppIconView.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using Send = std::function<void(AppPickerSheet::ViewAction)>;

Node appRow(const AppPickerSheet::Row& row, bool shaded, const Send& send) {
    std::vector<Node> words;
    words.push_back(text(row.name).lineLimit(1));
    if (row.refusal) {
        words.push_back(
            text(*row.refusal).font(design::WindowFont::windowNote()).foregroundStyle(HierarchicalStyle::secondary));
    }
    // The button captures a copy of the ID because `row` refers into a view state that may be gone
    // by the time of a tap. A refused app stays listed with its button disabled. The row is
    // identified by the app's ID rather than its position, so it keeps its identity while a search
    // narrows the list.
    return hstack(VerticalAlignment::center, 10,
                  {appIconView(row.icon, row.name, 28), vstack(HorizontalAlignment::leading, 2, std::move(words)),
                   spacer(),
                   button("Add", [send, id = row.id] { send(AppPickerSheet::AddTapped{id}); })
                       .disabled(row.refusal.has_value())
                       .accessibilityLabel("Add " + row.name)})
        .padding(EdgeInsets::symmetric(10, 6))
        .background(shaded ? ShapeStyle(HierarchicalStyle::quaternary) : ShapeStyle(Color::clear()))
        .id(row.id);
}

Node rows(const AppPickerSheet::ViewState& state, const Send& send) {
    // Tested before the rows are looked at, so that an unfinished scan does not look like a
    // machine without apps.
    if (state.isLoading) return progressView(std::nullopt).frame(Frame::filling());
    std::vector<Node> shown;
    shown.reserve(state.rows.size());
    // Shading follows the place among the shown rows, not the app: indices 1, 3 and 5 are shaded,
    // so the stripes stay regular when a search drops rows.
    for (std::size_t i = 0; i < state.rows.size(); ++i) shown.push_back(appRow(state.rows[i], i % 2 == 1, send));
    return scrollView(Axis::vertical, true, lazyVStack(HorizontalAlignment::leading, 0, std::move(shown)))
        .clipShape(RoundedRectangle{8, CornerStyle::continuous});
}

// The button sends no site along, because the model keeps the offered one itself.
Node suggestion(const AppPickerSheet::Suggestion& offer, const Send& send) {
    return vstack(HorizontalAlignment::leading, 4,
                  {hstack(VerticalAlignment::center, 8,
                          {text(offer.question), spacer(),
                           button("Add site", [send] { send(AppPickerSheet::AddSiteTapped{}); })}),
                   text("Otherwise the same app works in a browser.")
                       .font(design::WindowFont::windowNote())
                       .foregroundStyle(HierarchicalStyle::secondary)})
        .padding(10)
        .background(
            shape(RoundedRectangle{8, CornerStyle::continuous}).fill(HierarchicalStyle::quaternary).opacity(0.5));
}

} // namespace

Node AppPickerSheet::body(ViewContext&) const {
    // Captures a copy of the callback instead of `this`, since the closures below hold copies of
    // `send` that can outlive this value. Without a callback, actions are dropped.
    const Send send = [onAction = onAction](ViewAction action) {
        if (onAction) onAction(std::move(action));
    };
    // The getter answers with the text captured for this drawing and the setter only reports. If
    // the state says "s" and the person types "l", `SearchChanged` carries "sl", while this getter
    // goes on returning "s" until a body made from a newer state replaces it.
    platform::Binding<std::string> search([text = viewState.search] { return text; },
                                          [send](std::string text) { send(SearchChanged{std::move(text)}); });
    // An absent limit note or offer becomes an empty node rather than being left out, so the
    // children after it keep their positions.
    return vstack(HorizontalAlignment::leading, 12,
                  {text(viewState.title).font(design::WindowFont::windowTitle()),
                   textField("Search apps", std::move(search))
                       .textFieldStyle(TextFieldStyle::roundedBorder)
                       .accessibilityLabel("Search apps"),
                   rows(viewState, send),
                   viewState.limitNote ? text(*viewState.limitNote)
                                             .font(design::WindowFont::windowNote())
                                             .foregroundStyle(Color::named("orange"))
                                       : empty(),
                   viewState.suggestion ? suggestion(*viewState.suggestion, send) : empty(),
                   hstack(VerticalAlignment::center, 8,
                          {spacer(), button("Done", [send] { send(DoneTapped{}); })
                                         .buttonStyle(ButtonStyle::borderedProminent)
                                         .keyboardShortcut(KeyboardShortcut::defaultAction())})})
        .padding(18)
        .frame(520, 520, Alignment::topLeading())
        .font(design::WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true);
}

Node appPickerSheet(AppPickerSheet::ViewState viewState, std::function<void(AppPickerSheet::ViewAction)> onAction) {
    return view(AppPickerSheet{std::move(viewState), std::move(onAction)});
}

} // namespace mirelund::app
