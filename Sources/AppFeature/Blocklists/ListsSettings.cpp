/*
 * Builds the lists pane from the model's state and sends what the user does back to the model.
 * body() measures the room it has and puts the list column and the editor side by side or, in a
 * narrow pane, one above the other. Selecting a row, adding or deleting changes the model's
 * selection, from which detail() picks the editor to show. Two sheets hang on the same tree, one
 * for the app picker and one for the filter prompt, each shown for as long as the model says so.
 */
#include "AppFeature/Blocklists/ListsSettings.h"

#include "AppFeature/Blocklists/BlocklistEditor.h"
#include "AppFeature/Blocklists/ListRow.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;
using design::WindowFont;

namespace {

using Model = std::shared_ptr<ListsSettingsModel>;

// Holds the model until the answer has run its course.
boost::asio::awaitable<void> answeringPrompt(Model model, FilterPromptSheet::ViewAction action) {
    co_await model->perform(action);
}

[[nodiscard]] Node note(std::string words) {
    return text(std::move(words)).font(WindowFont::windowNote()).foregroundStyle(HierarchicalStyle::secondary);
}

// The list control selects by text and the model by identifier, so the binding converts both ways.
// The text must be the same id text that listColumn() tags its rows with; a missing tag clears the
// selection.
[[nodiscard]] platform::Binding<std::optional<std::string>> selectionBinding(const Model& model) {
    return platform::Binding<std::optional<std::string>>(
        [model]() -> std::optional<std::string> {
            if (const auto& id = model->selection()) return id->text();
            return std::nullopt;
        },
        [model](std::optional<std::string> tag) { model->select(tag ? Uuid::parse(*tag) : std::nullopt); });
}

[[nodiscard]] Node listColumn(const Model& model) {
    std::vector<Node> rows;
    for (const auto& list : model->lists()) {
        // The row state is worked out anew at each drawing, with the clock and session read at
        // that moment, so a chip is as fresh as the last redraw.
        rows.push_back(view(ListRow{{list.name, list.identity(), model->row(list)}}).tag(list.id.text()));
    }
    std::vector<Node> column;
    column.push_back(note(std::string(ListsSettings::columnNote))
                         .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
                         .padding(EdgeInsets{10, 14, 0, 14}));
    column.push_back(list(selectionBinding(model), std::move(rows))
                         .frame(Frame{.maxHeight = kInfinity})
                         .accessibilityIdentifier("lists")
                         // Named as the section the window shows, whose title the sidebar shows chosen.
                         .accessibilityLabel("Lists"));
    if (const auto& failure = model->loadFailure()) {
        // The failure note comes and goes, so it, its divider and the bar below carry ids of their
        // own and can be told apart by name and not by position.
        column.push_back(divider().id("load-failure-divider"));
        const auto& kept = model->keptAs();
        column.push_back(
            note("Your saved lists could not be read (" + *failure + "). " +
                 (kept ? "Mirelund started from the built-in lists and kept the old file as " + *kept + "."
                       : std::string("They are left as they are; Mirelund tries again at your next change.")))
                .fixedSize(false, true)
                .padding(8)
                .id("load-failure"));
    }
    column.push_back(divider().id("bar-divider"));
    // The plus button selects the id that add() returns, so the editor opens on the new list at
    // once. The minus button is disabled while nothing is selected, and its action still checks,
    // because the selection is read when the button is pressed and not when it was drawn.
    column.push_back(
        hstack(VerticalAlignment::center, 2,
               {button(symbol("plus"),
                       [model] { model->select(model->add(std::string(ListsSettingsModel::newListName))); })
                    .help("New list")
                    .accessibilityLabel("New list"),
                button(symbol("minus"),
                       [model] {
                           // remove() returns the first list left, or nothing after the last one,
                           // so the selection leaves the deleted id in the same action.
                           if (const auto selected = model->selection()) model->select(model->remove(*selected));
                       })
                    .help("Delete list")
                    .accessibilityLabel("Delete list")
                    .disabled(!model->selection()),
                spacer()})
            .buttonStyle(ButtonStyle::borderless)
            .padding(EdgeInsets::symmetric(8, 6))
            .id("bar"));
    return vstack(HorizontalAlignment::center, 0, std::move(column));
}

[[nodiscard]] Node noListSelected() {
    return vstack(HorizontalAlignment::center, 8,
                  {symbol("list.bullet.rectangle")
                       .font(Font::system(40))
                       .foregroundStyle(HierarchicalStyle::secondary)
                       .accessibilityHidden(),
                   text("No list selected").font(WindowFont::windowTitle()),
                   note("Pick a list on the left, or add one.").multilineTextAlignment(TextAlignment::center)})
        .padding(20);
}

// Works on a copy of the selected list. The editor hands back a whole changed list, which goes
// through update(), and the next drawing takes a new copy from the model.
[[nodiscard]] Node detail(const Model& model) {
    const auto shown = model->list(model->selection());
    // Also reached when an id is selected but no list has it any more.
    if (!shown) return noListSelected();
    // The editor's callbacks hold the model weakly, so one that is called after the model has gone
    // does nothing and none of them keeps it alive.
    const std::weak_ptr<ListsSettingsModel> weak = model;
    const Uuid id = shown->id;
    return view(BlocklistEditor{*shown, model->sites(*shown), model->apps(*shown),
                                [weak, id] {
                                    // The model is passed to its own method so that the picker's
                                    // callbacks can keep a weak handle to it.
                                    if (const auto held = weak.lock()) held->addAppTapped(id, held);
                                },
                                [weak](Blocklist changed) {
                                    if (const auto held = weak.lock()) held->update(std::move(changed));
                                }})
        .id(id.text());
}

// The narrowest pane, in points, that shows the editor beside the lists; and, below it, the heights the lists and
// the editor keep when stacked.
constexpr double kSideBySideWidth = 400;
// Both heights are lower bounds: a taller pane gives the lists half its height and the editor all
// of it.
constexpr double kStackedListsHeight = 160;
constexpr double kStackedEditorHeight = 360;

// Holds the sheet's model while it reads the installed apps.
boost::asio::awaitable<void> loadingApps(std::shared_ptr<AppPickerModel> picker) { co_await picker->load(); }

// The sheet's content is built apart from the test that shows the sheet, so the picker is read
// again here and its absence gives an empty node.
[[nodiscard]] Node appPicker(const Model& model) {
    const auto picker = model->picker();
    if (!picker) return empty();
    // The sheet's actions go through the model, held weakly, while the loading task holds the
    // picker itself, so the picker lives for as long as its apps are being read. The task bears
    // the picker's id, which ties the loading to this picker and not to the sheet in general.
    return appPickerSheet(picker->viewState(),
                          [weak = std::weak_ptr<ListsSettingsModel>(model)](AppPickerSheet::ViewAction action) {
                              if (const auto held = weak.lock()) held->perform(action);
                          })
        .task(withTask(picker->id(), TaskPriority::userInitiated, [picker] { return loadingApps(picker); }));
}

} // namespace

Node ListsSettings::body(ViewContext&) const {
    // The closures below share ownership of the model through this copy, so they do not depend on
    // this view value still being there when they run.
    const Model shown = model;
    const auto answering = [model = model, tasks = tasks](FilterPromptSheet::ViewAction action) {
        tasks->spawn("answer the filter prompt", answeringPrompt(model, action));
    };
    return geometryReader([shown](Size size) {
               // A length of zero counts as not measured: measured() then gives no value and the
               // frame leaves that side free.
               const double paneWidth = size.width;
               // The pane is as large as the room it is given, so that the list and the editor scroll inside it.
               const auto measured = [](double length) { return length > 0 ? std::optional(length) : std::nullopt; };
               // A width of exactly 400 is side by side, and so is an unmeasured width of 0, which
               // keeps the pane from starting out stacked before its size is known.
               if (paneWidth > 0 && paneWidth < kSideBySideWidth) {
                   // Too narrow for the editor beside the lists (a zoomed page): the lists stand above the editor
                   // and the pane scrolls as one, each part keeping a height of its own to scroll in.
                   const double height = std::max(size.height, kStackedEditorHeight);
                   // At a height of 300 the lists get 160 and the editor 360, more than the pane
                   // shows, so the outer view scrolls. At 800 they get 400 and 800.
                   return scrollView(Axis::vertical, true,
                                     vstack(HorizontalAlignment::leading, 0,
                                            {listColumn(shown)
                                                 .frame(std::nullopt, std::max(size.height / 2, kStackedListsHeight))
                                                 .accessibilityIdentifier("list-column"),
                                             divider(), detail(shown).frame(std::nullopt, height)}))
                       .frame(measured(size.width), measured(size.height));
               }
               // The column is drawn at the width that its state allows for this pane, so a pane
               // made narrower or wider asks for that width again.
               return hstack(VerticalAlignment::center, 0,
                             {listColumn(shown)
                                  .frame(shown->column().shownWidth(paneWidth), std::nullopt)
                                  .accessibilityIdentifier("list-column"),
                              view(ListColumnHandle{[shown, paneWidth](ListColumnHandle::Action action) {
                                  // Passes the pane width that this drawing was laid out with, so
                                  // a drag is worked out against the same measure as the column on
                                  // screen.
                                  shown->perform(action, paneWidth);
                              }}),
                              detail(shown).frame(Frame::filling())})
                   .frame(measured(size.width), measured(size.height));
           })
        .font(WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true)
        .onAppear([shown] {
            // A selection made earlier is kept when the pane comes back, and front() is reached
            // only when there is a list to take.
            if (!shown->selection() && !shown->lists().empty()) shown->select(shown->lists().front().id);
        })
        .sheet(platform::Binding<bool>([shown] { return shown->picker() != nullptr; },
                                       [shown](bool isShown) {
                                           // A request to show is ignored here, because a picker
                                           // must belong to a list; opening one goes through
                                           // addAppTapped().
                                           if (!isShown) shown->closePicker();
                                       }),
               [shown] { return appPicker(shown); })
        .sheet(platform::Binding<bool>([shown] { return shown->isFilterPromptShown(); },
                                       [shown](bool isShown) { shown->setFilterPromptShown(isShown); }),
               [answering] { return view(FilterPromptSheet{answering}); });
}

} // namespace mirelund::app
