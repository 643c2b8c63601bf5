/*
 * Builds the editor's view tree from plain values and turns each user action into a whole new
 * list. `body` fetches the three pieces of view state, puts the app rows and site rows into one
 * scrolling stack, and sets the header above and the note below it. The action closures hold
 * copies of the list and of `onChange` taken when the tree was built, so none of them refers back
 * to the editor. They therefore edit the list as it was at that moment, and the owner has to build
 * the editor again with the new list before the next action. The website field's message, its Add
 * button and its commit all rest on `DomainEntry::parse`, so they judge a draft alike.
 */
#include "AppFeature/Blocklists/BlocklistEditor.h"

#include "AppFeature/Blocklists/DomainEntry.h"
#include "AppFeature/Blocklists/ListFacePicker.h"
#include "AppFeature/Blocklists/ListRowState.h"
#include "AppFeature/Shell/AppIconView.h"
#include "AppFeature/Shell/ListIdentityBadge.h"
#include "AppFeature/Shell/SiteIconView.h"
#include "DesignSystem/WindowFont.h"

#include <algorithm>
#include <memory>
#include <set>

namespace mirelund::app {

using namespace platform::ui;

namespace {

using Change = std::function<void(Blocklist)>;

constexpr const char* kSiteField = "add a website \u2014 example.com";
constexpr const char* kEntryHint =
    "Blocking example.com also covers www.example.com. Other subdomains \u2014 like old.example.com \u2014 are "
    "separate entries.";

Node removeButton(const std::string& name, std::function<void()> remove) {
    return button(symbol("minus.circle"), std::move(remove))
        .buttonStyle(ButtonStyle::borderless)
        .foregroundStyle(HierarchicalStyle::secondary)
        .help("Remove " + name)
        .accessibilityLabel("Remove " + name);
}

// One copy of the list for every row's remove action: a copy each would cost a list of 500 sites 500 copies.
std::shared_ptr<const Blocklist> sharedList(const BlocklistEditor& editor) {
    // The shared copy is const. The edit happens on a second copy, made when `*list` is passed by
    // value to a removing function, so a row's action never alters what the other rows hold.
    return std::make_shared<const Blocklist>(editor.list);
}

// A row of the Apps or Websites section, inset from the pane's edges.
Node inset(Node row) {
    return std::move(row)
        .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
        .padding(EdgeInsets::symmetric(14, 5));
}

Node secondaryLine(std::string line) { return text(std::move(line)).foregroundStyle(HierarchicalStyle::secondary); }

// Opens the face popover by setting the same state that the popover's binding reads. The picker
// receives the list's face as it was when this button was built.
Node faceButton(const BlocklistEditor& editor, const State<bool>& pickingFace) {
    const auto& list = editor.list;
    // `list` is a reference here, but the capture copies the whole Blocklist, so the closure stays
    // usable after the editor is gone.
    auto picked = [list, change = editor.onChange](ListFacePicker::ViewAction action) {
        // An empty std::function throws when called, so each action in this file checks its
        // callback first.
        if (!change) return;
        // The captured list is const inside the closure. Working on a fresh copy also means a
        // second pick starts from the same list as the first.
        auto copy = list;
        // Every action kind other than `pick` ends in the reset.
        if (action.kind == ListFacePicker::ViewAction::Kind::pick) copy.setFace(action.identity);
        else copy.resetFace();
        change(std::move(copy));
    };
    auto picker = [state = ListFacePicker::ViewState{list.identity(), list.hasChosenFace()}, picked] {
        return view(ListFacePicker{state, picked, ListFacePicker::editorColumns()});
    };
    return button(listIdentityBadge(list.identity(), 28), [pickingFace] { pickingFace.set(true); })
        .buttonStyle(ButtonStyle::plain)
        .help("Change this list's icon and colour")
        .accessibilityLabel("Icon and colour: " + BlocklistEditor::faceDescription(list))
        .popover(pickingFace.binding(), std::move(picker), Edge::bottom);
}

Node header(const BlocklistEditor& editor, const State<bool>& pickingFace) {
    // The getter returns the name the tree was built with, and the setter stores nothing itself.
    // Typed text becomes the list's name only when the owner passes the changed list back in.
    platform::Binding<std::string> name([name = editor.list.name] { return name; },
                                        [list = editor.list, change = editor.onChange](std::string typed) {
                                            if (!change) return;
                                            auto copy = list;
                                            copy.name = std::move(typed);
                                            change(std::move(copy));
                                        });
    // The summary takes the website count first and the app count second, both as `long`, so
    // swapping them would still compile.
    return vstack(HorizontalAlignment::leading, 10,
                  {hstack(VerticalAlignment::center, 10,
                          {faceButton(editor, pickingFace), textField("List name", std::move(name))
                                                                .textFieldStyle(TextFieldStyle::roundedBorder)
                                                                .font(design::WindowFont::windowTitle())
                                                                .accessibilityLabel("List name")}),
                   text(ListRowState::summary(static_cast<long>(editor.list.domains.size()),
                                              static_cast<long>(editor.list.apps.size())))
                       .font(design::WindowFont::windowNote())
                       .foregroundStyle(HierarchicalStyle::secondary)})
        .padding(14);
}

// The heading counts the list's rules, while the rows and the "None" line come from `editor.apps`.
// The two agree only while the caller supplies one row per rule.
std::vector<Node> appSection(const BlocklistEditor& editor) {
    std::vector<Node> shown;
    shown.push_back(inset(hstack(VerticalAlignment::center, 8,
                                 {text("Apps " + std::to_string(editor.list.apps.size()))
                                      .font(Font{TextStyle::headline})
                                      .accessibilityAddTraits(AccessibilityTrait::header),
                                  spacer(), button("Add app\u2026", [add = editor.onAddApp] {
                                      if (add) add();
                                  })})));
    if (editor.apps.empty())
        shown.push_back(inset(secondaryLine("None. An app on this list would lose its internet during a block.")));
    const auto list = sharedList(editor);
    for (const auto& row : editor.apps) {
        // The rule is copied because `row` is a loop reference. Removal goes by the rule's value
        // rather than its position, so a row's index never matters.
        auto remove = [rule = row.rule, list, change = editor.onChange] {
            if (change) change(BlocklistEditor::removingApp(rule, *list));
        };
        // The "app:" prefix keeps these identities apart from the "site:" ones, since `body` puts
        // both kinds of row into the same stack.
        shown.push_back(inset(hstack(VerticalAlignment::center, 10,
                                     {appIconView(row.icon, row.rule.name, 28), text(row.rule.name).lineLimit(1),
                                      spacer(), removeButton(row.rule.name, std::move(remove))}))
                            .id("app:" + row.rule.bundleID));
    }
    return shown;
}

// One `commit` serves both the field's submit and the Add button. It parses the draft again when
// it runs, so a submit from the keyboard gets the same check as the button, which is disabled from
// the parse made at build time.
Node siteEntry(const BlocklistEditor& editor, const State<std::string>& draft, const State<bool>& fieldFocused) {
    auto commit = [draft, fieldFocused, list = editor.list, change = editor.onChange] {
        auto added = BlocklistEditor::committing(draft.get(), list);
        // A refused draft stays in the field, so the person can correct it.
        if (!added) return;
        if (change) change(std::move(*added));
        // The draft is cleared only after the list has been handed over, then focus returns to the
        // field for the next website.
        draft.set("");
        fieldFocused.set(true);
    };
    const auto parsed = DomainEntry::parse(draft.get(), editor.list.domains);
    // Valid and refused are not opposites: an empty draft is neither. With example.com already in
    // the list, typing it gives a Duplicate, so the line says "example.com is already in this
    // list." in orange and Add is disabled. An empty field shows the hint in the secondary style
    // instead.
    const bool refused =
        std::holds_alternative<DomainEntry::Duplicate>(parsed) || std::holds_alternative<DomainEntry::Invalid>(parsed);
    return vstack(
        HorizontalAlignment::leading, 10,
        {hstack(VerticalAlignment::center, 6,
                {textField(kSiteField, draft.binding(), commit)
                     .textFieldStyle(TextFieldStyle::roundedBorder)
                     .focused(fieldFocused.binding())
                     .accessibilityLabel(kSiteField)
                     .frame(Frame{.maxWidth = kInfinity}),
                 button("Add", commit)
                     .disabled(!std::holds_alternative<DomainEntry::Valid>(parsed))
                     .keyboardShortcut(KeyboardShortcut::defaultAction())}),
         text(BlocklistEditor::entryMessage(draft.get(), editor.list).value_or(kEntryHint))
             .font(design::WindowFont::windowNote())
             .foregroundStyle(refused ? ShapeStyle(Color::named("orange")) : ShapeStyle(HierarchicalStyle::secondary))
             .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})});
}

// Takes the entry field as a finished node, so this function needs none of the view state behind
// it.
std::vector<Node> siteSection(const BlocklistEditor& editor, Node entry) {
    std::vector<Node> shown;
    shown.push_back(inset(vstack(HorizontalAlignment::leading, 8,
                                 {text("Websites " + std::to_string(editor.list.domains.size()))
                                      .font(Font{TextStyle::headline})
                                      .accessibilityAddTraits(AccessibilityTrait::header),
                                  std::move(entry)})
                              .padding(EdgeInsets{8, 0, 0, 0})));
    if (editor.sites.empty())
        shown.push_back(inset(secondaryLine("No websites yet. A list with nothing in it can't start a block.")));
    // A list read from an edited file may hold a name twice; each row still needs an identity of its own.
    std::set<std::string> seen;
    const auto list = sharedList(editor);
    for (const auto& row : editor.sites) {
        // The loop adds a "+" until the set accepts the identity. Three rows for a.com become
        // "site:a.com", "site:a.com+" and "site:a.com++".
        std::string identity = "site:" + row.domain;
        while (!seen.insert(identity).second) identity += "+";
        // Removal is by name, so using it on one of two equal rows removes both.
        auto remove = [domain = row.domain, list, change = editor.onChange] {
            if (change) change(BlocklistEditor::removingSite(domain, *list));
        };
        shown.push_back(inset(hstack(VerticalAlignment::center, 8,
                                     {siteIconView(row.icon, 16), text(row.domain).lineLimit(1), spacer(),
                                      removeButton(row.domain, std::move(remove))}))
                            .id(std::move(identity)));
    }
    return shown;
}

} // namespace

Node BlocklistEditor::body(ViewContext& context) const {
    // These values live in the context under their string keys, not in the editor, which is how a
    // draft outlasts the rebuild that follows each change.
    const auto draft = context.state("draft", std::string());
    const auto pickingFace = context.state("pickingFace", false);
    const auto fieldFocused = context.state("fieldFocused", false);

    auto rows = appSection(*this);
    // The rows are joined into one flat vector so that the lazy stack receives each row as its own
    // child rather than two large sections.
    for (auto& row : siteSection(*this, siteEntry(*this, draft, fieldFocused))) rows.push_back(std::move(row));

    // A note that is absent and one that is an empty string both count as no note. Empty nodes
    // then take the two places, so the stack has five children either way.
    const bool hasNote = list.note && !list.note->empty();
    return vstack(HorizontalAlignment::leading, 0,
                  {header(*this, pickingFace), divider(),
                   scrollView(Axis::vertical, true, lazyVStack(HorizontalAlignment::leading, 0, std::move(rows))),
                   hasNote ? divider() : empty(),
                   hasNote ? secondaryLine(*list.note).font(design::WindowFont::windowNote()).padding(14) : empty()});
}

std::optional<std::string> BlocklistEditor::entryMessage(std::string_view draft, const Blocklist& list) {
    const auto parsed = DomainEntry::parse(draft, list.domains);
    if (const auto* duplicate = std::get_if<DomainEntry::Duplicate>(&parsed))
        return duplicate->domain + " is already in this list.";
    if (const auto* invalid = std::get_if<DomainEntry::Invalid>(&parsed)) return invalid->reason;
    return std::nullopt;
}

std::string BlocklistEditor::faceDescription(const Blocklist& list) {
    const auto face = list.identity();
    const auto& symbols = ListIdentity::pickableSymbols;
    // The symbol is compared as a string_view, so the match is on its text. A list may carry a
    // symbol outside the pickable ones, which is why `end()` has to be handled before `label` is
    // read.
    const auto found = std::ranges::find(symbols, std::string_view(face.symbol), &ListIdentity::PickableSymbol::symbol);
    const std::string label = found == symbols.end() ? "Icon" : std::string(found->label);
    return label + ", " + std::string(rawValue(face.tint));
}

// Appends the domain that the parser returned, not the raw draft, and puts it last, so existing
// websites keep their order. The caller's list is left as it was.
std::optional<Blocklist> BlocklistEditor::committing(std::string_view draft, const Blocklist& list) {
    const auto parsed = DomainEntry::parse(draft, list.domains);
    const auto* valid = std::get_if<DomainEntry::Valid>(&parsed);
    if (!valid) return std::nullopt;
    auto copy = list;
    copy.domains.push_back(valid->domain);
    return copy;
}

// The list is taken by value, so the erase works on this function's own copy and `app` cannot
// refer to an element being erased. A rule that is not found returns the list unchanged.
Blocklist BlocklistEditor::removingApp(const AppRule& app, Blocklist list) {
    std::erase(list.apps, app);
    return list;
}

Blocklist BlocklistEditor::removingSite(std::string_view domain, Blocklist list) {
    // Only an exact string match is removed: removing example.com leaves old.example.com in place.
    std::erase_if(list.domains, [&](const std::string& held) { return held == domain; });
    return list;
}

} // namespace mirelund::app
