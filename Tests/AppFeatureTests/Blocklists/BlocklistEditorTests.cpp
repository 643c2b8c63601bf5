// The list editor through the headless host, with a pane that stores every change and hands the editor the
// new list, as the Lists pane does.

#include "AppFeature/Blocklists/BlocklistEditor.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using namespace platform::ui;
using platform::ui::testing::byLabel;
using platform::ui::testing::byText;
using testing::makeList;

const ShapeStyle kOrange = Color::named("orange");
const ShapeStyle kSecondary = HierarchicalStyle::secondary;
// This prompt also serves as the field's label, so the tests find the website field by it. A
// change of wording in the editor breaks each of those lookups.
constexpr const char* kSiteField = "add a website \u2014 example.com";
constexpr const char* kEntryHint =
    "Blocking example.com also covers www.example.com. Other subdomains \u2014 like old.example.com \u2014 are "
    "separate entries.";

// The selected list as the pane keeps it, the editor shown for it under its identifier, and what it handed on.
struct EditorPane {
    // The view's closures hold this, so a pane must stay where it was built. Each accepted edit
    // goes round in a circle: the editor hands on a changed list, the pane stores it in selected,
    // and the editor is built again from that.
    UiHarness ui;
    std::shared_ptr<platform::Observed<Blocklist>> selected;
    std::vector<Blocklist> changes;
    int addAppPresses = 0;

    explicit EditorPane(Blocklist list) : selected(std::make_shared<platform::Observed<Blocklist>>(std::move(list))) {
        ui.show(geometryReader([this](Size) {
            // Reading the observed value inside the reader's body is what ties the view to it: a
            // later set() leads to the editor being built again from the new list.
            const auto& shown = selected->get();
            auto sites = siteRows(shown, [](std::string_view) { return std::nullopt; });
            auto apps = appRows(shown, [](std::string_view) { return std::nullopt; });
            // The list's identifier is attached to the editor as its view identity. Typed text and
            // an open popover survive as long as it stays the same, and are dropped when another
            // list is shown.
            return view(BlocklistEditor{shown, std::move(sites), std::move(apps), [this] { ++addAppPresses; },
                                        [this](Blocklist changed) {
                                            // Recorded by copy first, because the next line moves
                                            // the list away.
                                            changes.push_back(changed);
                                            selected->set(std::move(changed));
                                        }})
                .id(shown.id.text());
        }));
    }
    platform::ui::testing::ViewDriver driver() { return ui.driver(); }
    // Changes the list from outside the editor, then runs the clock so that the new view is in
    // place before the test looks at it.
    void select(Blocklist list) {
        selected->set(std::move(list));
        ui.clock.runReady();
    }
    [[nodiscard]] const Node* shown(const std::string& text) { return driver().node(byText(text)); }
    // Gives nothing both when the text is missing and when it has no style, so comparing with a
    // colour checks that the text is there as well.
    [[nodiscard]] std::optional<ShapeStyle> colourOf(const std::string& text) {
        const Node* node = shown(text);
        return node ? node->modifiers.foregroundStyle : std::nullopt;
    }
};

TEST(BlocklistEditor, TheMessageLineFollowsTheDraftAndAddIsEnabledOnlyForANewValidDomain) {
    EditorPane pane(makeList("News", {"news.example", "Old.Example"}));
    auto ui = pane.driver();
    struct Case {
        const char* name;
        const char* typed;
        std::string line;
        ShapeStyle colour;
        bool addEnabled;
    };
    // The typed text is reduced to a bare lower-case name before it is checked: the full address
    // loses its scheme, user, port, path, query and fragment and becomes news.example. Stored
    // names are compared exactly as stored, so old.example is new beside "Old.Example". The hint's
    // colour does not tell whether Add is enabled: the empty field shows the same hint.
    const Case cases[] = {
        {"an empty field shows the hint", "", kEntryHint, kSecondary, false},
        {"a name the list holds", "news.example", "news.example is already in this list.", kOrange, false},
        {"a full address of a name it holds", "HTTPS://user@News.Example:443/a?b#c",
         "news.example is already in this list.", kOrange, false},
        {"a stored name differing in case is no duplicate", "old.example", kEntryHint, kSecondary, true},
        {"a word without a dot", "localhost", "That needs a dot \u2014 like example.com.", kOrange, false},
        {"a wildcard", "*.example.com", "That is not a valid domain name.", kOrange, false},
        {"a new name", "video.example", kEntryHint, kSecondary, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ui.setText(byLabel(kSiteField), c.typed));
        EXPECT_EQ(pane.colourOf(c.line), c.colour);
        EXPECT_EQ(ui.isEnabled(byText("Add")), c.addEnabled);
    }
    // Seven drafts were typed and none was committed; typing alone must not change the list.
    EXPECT_TRUE(pane.changes.empty());
}

TEST(BlocklistEditor, AddingAWebsiteHandsOnTheListWithItAtTheEndAndClearsTheFieldForTheNext) {
    EditorPane pane(makeList("News", {"news.example"}));
    auto ui = pane.driver();
    // The spaces, the scheme, the capitals and the path all have to go, leaving video.example at
    // the end of the list.
    ASSERT_TRUE(ui.setText(byLabel(kSiteField), "  https://Video.Example/watch "));
    ASSERT_TRUE(ui.press(byText("Add")));
    ASSERT_EQ(pane.changes.size(), 1u);
    EXPECT_EQ(pane.changes.back().domains, (std::vector<std::string>{"news.example", "video.example"}));
    EXPECT_EQ(ui.node(byLabel(kSiteField))->as<TextField>()->shown, "");
    // The field keeps the focus after a commit, so the next name can be typed without a click.
    EXPECT_EQ(pane.ui.host->focused(), ui.find(byLabel(kSiteField)).value());
    EXPECT_TRUE(pane.shown("Websites 2"));
    EXPECT_TRUE(pane.shown("video.example"));

    // Return in the field commits the same way; a refused draft stays as typed and nothing is handed on.
    ASSERT_TRUE(ui.type(byLabel(kSiteField), "shop.example"));
    ASSERT_TRUE(ui.key(Key::returnKey));
    EXPECT_EQ(pane.changes.back().domains.back(), "shop.example");
    // The name was added just before, so it is now a duplicate. The draft stays in the field, and
    // the count stays at two changes.
    ASSERT_TRUE(ui.setText(byLabel(kSiteField), "shop.example"));
    ASSERT_TRUE(ui.key(Key::returnKey));
    EXPECT_EQ(pane.changes.size(), 2u);
    EXPECT_EQ(ui.node(byLabel(kSiteField))->as<TextField>()->shown, "shop.example");
}

TEST(BlocklistEditor, TheEditorSetsNoLimitOnWebsitesButRefusesATextTooLongForAName) {
    auto full = makeList("Big", testing::numberedDomains(500));
    ASSERT_TRUE(BlocklistEditor::committing("one-more.example", full));
    // 500 entries become 501, so a large list is no reason for refusal here.
    EXPECT_EQ(BlocklistEditor::committing("one-more.example", full)->domains.size(), 501u);

    // A pasted column of names arrives as one run of text (a field holds one line): refused with the reason.
    std::string pasted;
    // The names are joined with nothing between them, giving a text of almost 200,000 characters
    // without a space. It is therefore refused for its length, while the short text with a space
    // gets the message about spaces.
    for (int i = 0; i < 10'000; ++i) pasted += "site" + std::to_string(i) + ".example.com";
    EXPECT_EQ(BlocklistEditor::entryMessage(pasted, full), "That is too long for a domain name.");
    EXPECT_EQ(BlocklistEditor::entryMessage("a.example b.example", full), "Domains cannot contain spaces.");
    EXPECT_FALSE(BlocklistEditor::committing(pasted, full));
}

TEST(BlocklistEditor, RenamingHandsOnEveryKeystrokeAsTypedEvenAnEmptyName) {
    EditorPane pane(makeList("News", {"news.example"}));
    auto ui = pane.driver();
    // Each new text is one change. The first keeps its outer spaces, and the second is empty but
    // is still handed on with the websites untouched.
    ASSERT_TRUE(ui.setText(byLabel("List name"), " Morning news "));
    ASSERT_TRUE(ui.setText(byLabel("List name"), ""));
    ASSERT_EQ(pane.changes.size(), 2u);
    EXPECT_EQ(pane.changes[0].name, " Morning news ");
    EXPECT_EQ(pane.changes[1].name, "");
    EXPECT_EQ(pane.changes[1].domains, std::vector<std::string>{"news.example"});
}

TEST(BlocklistEditor, RemovingTakesOutEveryEqualEntryAndKeepsTheOrderOfTheRest) {
    const AppRule chat{"org.example.Chat", "Q1W2E3R4T5", "Chat"};
    const AppRule mail{"org.example.Mail", "Q1W2E3R4T5", "Mail"};
    EditorPane pane(makeList("Mixed", {"a.example", "b.example", "c.example"}, {chat, mail}));
    auto ui = pane.driver();
    ASSERT_TRUE(ui.press(byLabel("Remove b.example")));
    // This removal starts from the list that the first one left behind, so the second change lacks
    // both b.example and Chat. Had the pane not passed the new list back, b.example would return.
    ASSERT_TRUE(ui.press(byLabel("Remove Chat")));
    ASSERT_EQ(pane.changes.size(), 2u);
    EXPECT_EQ(pane.changes[1].domains, (std::vector<std::string>{"a.example", "c.example"}));
    EXPECT_EQ(pane.changes[1].apps, std::vector<AppRule>{mail});
    EXPECT_EQ(ui.node(byLabel("Remove Mail"))->modifiers.help, "Remove Mail");
    EXPECT_TRUE(pane.shown("Apps 1"));

    // The comparison is exact: both copies of a.example go and A.example stays.
    const auto twice = makeList("Twice", {"a.example", "A.example", "a.example"});
    EXPECT_EQ(BlocklistEditor::removingSite("a.example", twice).domains, std::vector<std::string>{"A.example"});
}

TEST(BlocklistEditor, EmptySectionsSayWhatAnEntryWouldDoAndTheSummaryCountsBoth) {
    EditorPane pane(makeList("Empty", {}));
    // Looking the lines up by colour checks their wording and their secondary style in one step.
    EXPECT_EQ(pane.colourOf("None. An app on this list would lose its internet during a block."), kSecondary);
    EXPECT_EQ(pane.colourOf("No websites yet. A list with nothing in it can't start a block."), kSecondary);
    EXPECT_TRUE(pane.shown("During a block this list stops 0 websites and 0 apps."));
    ASSERT_TRUE(pane.driver().press(byText("Add app\u2026")));
    EXPECT_EQ(pane.addAppPresses, 1);
}

TEST(BlocklistEditor, ANoteIsShownOnlyWhenItHasText) {
    auto noted = makeList("Adult", {"a.example"});
    noted.note = "Covers the most-visited sites.";
    EXPECT_TRUE(EditorPane(noted).shown("Covers the most-visited sites."));
    noted.note = "";
    // A second pane is built for the empty note. Its dividers are counted because a note section
    // without text could not be found by its words, but its divider would show.
    EditorPane blank(noted);
    const auto dividers = [&](EditorPane& pane) {
        std::size_t count = 0;
        for (const auto& id : pane.ui.host->identities())
            if (pane.ui.host->find(id)->as<Divider>()) ++count;
        return count;
    };
    EXPECT_EQ(dividers(blank), 1u) << "only the one under the header";
}

TEST(BlocklistEditor, TheFaceButtonNamesTheFaceAndItsPopoverPicksOrResetsWithoutClosing) {
    auto list = makeList("Reading", {"a.example"});
    // The face is chosen before the pane is built, so that the reset below has something to undo.
    list.setFace(ListIdentity{"newspaper.fill", ListTint::teal});
    EditorPane pane(list);
    auto ui = pane.driver();
    // The label is made with the editor's own description, so the test does not depend on the
    // picture's name; only the tint at its end is checked by its word.
    const std::string described = "Icon and colour: " + BlocklistEditor::faceDescription(list);
    EXPECT_NE(BlocklistEditor::faceDescription(list).find(", teal"), std::string::npos);
    EXPECT_EQ(ui.node(byLabel(described))->modifiers.help, "Change this list's icon and colour");

    ASSERT_TRUE(ui.press(byLabel(described)));
    ASSERT_EQ(pane.ui.host->presentations().size(), 1u);
    ASSERT_TRUE(ui.press(byText("Use the default icon")));
    ASSERT_EQ(pane.changes.size(), 1u);
    // The reset removes the choice instead of storing the default as a new one, and leaves the
    // websites alone.
    EXPECT_FALSE(pane.changes[0].hasChosenFace());
    EXPECT_EQ(pane.changes[0].domains, list.domains);
    EXPECT_EQ(pane.ui.host->presentations().size(), 1u) << "the popover stays open";

    auto unknown = list;
    // With no name to give for the picture, the description falls back to the plain word "Icon";
    // the first six characters are that word, the comma and the space.
    unknown.icon = "shield.fill"; // drawn, but not offered by the picker
    EXPECT_EQ(BlocklistEditor::faceDescription(unknown).substr(0, 6), "Icon, ");
}

TEST(BlocklistEditor, AnotherListStartsAfreshWithoutTheHalfTypedWebsiteOrThePopover) {
    // The last argument sets the list apart from the second one below, 1 against 2. With equal
    // identifiers the editor would count as the same view and keep its state.
    auto first = makeList("First", {"a.example"}, {}, 1);
    EditorPane pane(first);
    auto ui = pane.driver();
    ASSERT_TRUE(ui.setText(byLabel(kSiteField), "half.exam"));
    ASSERT_TRUE(ui.press(byLabel("Icon and colour: " + BlocklistEditor::faceDescription(first))));
    pane.select(makeList("Second", {"b.example"}, {}, 2));
    EXPECT_EQ(ui.node(byLabel(kSiteField))->as<TextField>()->shown, "");
    EXPECT_TRUE(pane.ui.host->presentations().empty());

    // The same list changed keeps what is typed.
    ASSERT_TRUE(ui.setText(byLabel(kSiteField), "half.exam"));
    // Starting from the list now selected keeps its identifier and changes only the name, so the
    // editor is updated in place and the draft survives.
    auto renamed = pane.selected->get();
    renamed.name = "Second, renamed";
    pane.select(renamed);
    EXPECT_EQ(ui.node(byLabel(kSiteField))->as<TextField>()->shown, "half.exam");
}

} // namespace
} // namespace mirelund::app
