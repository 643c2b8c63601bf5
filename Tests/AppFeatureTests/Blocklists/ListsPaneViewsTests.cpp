// The Lists pane's views through the headless host: the face picker, the app-filter prompt, the list rows and
// the pane itself over its model.

#include "AppFeature/Blocklists/FilterPromptSheet.h"
#include "AppFeature/Blocklists/ListFacePicker.h"
#include "AppFeature/Blocklists/ListRow.h"
#include "AppFeature/Blocklists/ListsSettings.h"
#include "AppFeatureTests/Blocklists/ListsPaneWorld.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace mirelund::app {
namespace {

using namespace platform::ui;
using platform::ui::testing::byIdentifier;
using platform::ui::testing::byLabel;
using platform::ui::testing::byText;
using testing::ListsPaneWorld;
using testing::makeList;
using FaceAction = ListFacePicker::ViewAction;

constexpr std::string_view kSiteFieldPlaceholder = "add a website \u2014 example.com";

bool isSelected(const std::vector<AccessibilityTrait>& traits) {
    return std::ranges::find(traits, AccessibilityTrait::selected) != traits.end();
}

// The labels of the face picker's cells that say they are selected.
std::vector<std::string> ringed(UiHarness& ui) {
    std::vector<std::string> labels;
    auto driver = ui.driver();
    for (const auto& entry : ListIdentity::pickableSymbols)
        if (isSelected(driver.traits(byLabel(std::string(entry.label))))) labels.emplace_back(entry.label);
    for (const auto tint : ListTints::allCases)
        if (isSelected(driver.traits(byLabel(ListFacePicker::tintLabel(tint)))))
            labels.push_back(ListFacePicker::tintLabel(tint));
    return labels;
}

TEST(ListFacePickerView, RingsTheChosenSymbolAndTintAndSendsWholeFaces) {
    UiHarness ui;
    std::vector<FaceAction> actions;
    const auto show = [&](ListIdentity identity, bool chosen) {
        ui.show(view(ListFacePicker{{std::move(identity), chosen},
                                    [&](FaceAction action) { actions.push_back(action); },
                                    ListFacePicker::editorColumns()}));
    };

    show({"newspaper.fill", ListTint::teal}, false);
    EXPECT_EQ(ringed(ui), (std::vector<std::string>{"Newspaper", "Teal"}));
    EXPECT_FALSE(ui.driver().find(byText("Use the default icon"))) << "no way back from the default face";
    ASSERT_TRUE(ui.driver().press(byLabel("Flame")));
    ASSERT_TRUE(ui.driver().press(byLabel("Pink")));
    ASSERT_TRUE(ui.driver().press(byLabel("Newspaper")));
    EXPECT_EQ(actions, (std::vector{FaceAction::pick({"flame.fill", ListTint::teal}),
                                    FaceAction::pick({"newspaper.fill", ListTint::pink}),
                                    FaceAction::pick({"newspaper.fill", ListTint::teal})}));

    actions.clear();
    show({"shield.fill", ListTint::cyan}, true);
    EXPECT_EQ(ringed(ui), std::vector<std::string>{"Cyan"}) << "a stored symbol the picker does not offer rings none";
    EXPECT_EQ(ui.driver().node(byLabel("Blue"))->modifiers.help, "Blue");
    ASSERT_TRUE(ui.driver().press(byText("Use the default icon")));
    EXPECT_EQ(actions, std::vector{FaceAction::reset()});
}

TEST(FilterPromptSheetView, EscapeSaysNotNowAndReturnTurnsTheFilterOn) {
    UiHarness ui;
    std::vector<FilterPromptSheet::ViewAction> actions;
    ui.show(view(FilterPromptSheet{[&](FilterPromptSheet::ViewAction a) { actions.push_back(a); }}));
    auto driver = ui.driver();
    EXPECT_TRUE(driver.find(byText("Blocking apps needs the network filter")));
    const Node* body = driver.node(byText("Mirelund blocks an app by stopping its internet, and only the network "
                                          "filter can do that. macOS will ask you to allow it once."));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->modifiers.fixedSize, (FixedSize{false, true})) << "wraps to the sheet's width, never cut";
    ASSERT_TRUE(driver.key(Key::escape));
    ASSERT_TRUE(driver.key(Key::returnKey));
    ASSERT_TRUE(driver.press(byText("Not now")));
    EXPECT_EQ(actions,
              (std::vector{FilterPromptSheet::ViewAction::notNowTapped, FilterPromptSheet::ViewAction::turnOnTapped,
                           FilterPromptSheet::ViewAction::notNowTapped}));
}

TEST(ListRowView, ShowsNameHoldingsAndTheChip) {
    UiHarness ui;
    ui.show(view(ListRow{{"Social",
                          {"person.2.fill", ListTint::blue},
                          {"12 websites \u00B7 2 apps", ListRowState::Chip::cantStart("Can't start a block")}}}));
    auto driver = ui.driver();
    EXPECT_TRUE(driver.find(byText("Social")));
    EXPECT_TRUE(driver.find(byText("12 websites \u00B7 2 apps")));
    const Node* chip = driver.node(byText("Can't start a block"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->as<Label>()->systemImage, "exclamationmark.triangle.fill");

    ui.show(view(ListRow{{"Social", {"person.2.fill", ListTint::blue}, {"3 websites", std::nullopt}}}));
    EXPECT_EQ(ui.driver().findAll(byText("Can't start a block")).size(), 0u);
}

class ListsPane : public ::testing::Test {
public:
    void show() {
        model = world.model();
        tasks = std::make_shared<platform::TaskGroup>(ui.tasks, platform::Logger(ui.sink, "tests", "tasks"));
        ui.show(view(ListsSettings{model, tasks}));
        paneWidth(900);
    }
    // What the page measured for the pane.
    void paneWidth(double width) {
        for (const auto& id : ui.host->identities())
            if (ui.host->find(id)->as<GeometryReader>()) ui.host->reportSize(id, {width, 560});
        ui.clock.runReady();
    }
    // The text field showing `shown`, not a row's text that reads the same.
    platform::ui::testing::Query field(const std::string& shown) {
        for (const auto& id : ui.driver().findAll(byText(shown)))
            if (ui.host->find(id)->as<TextField>()) return platform::ui::testing::byIdentity(id);
        return byText("no such field");
    }
    // The bar's button, not a row named like it.
    bool pressBarButton(const std::string& label) {
        for (const auto& id : ui.driver().findAll(byLabel(label)))
            if (ui.host->find(id)->as<Button>())
                return ui.driver().press(platform::ui::testing::byIdentity(id)).has_value();
        return false;
    }
    [[nodiscard]] std::optional<std::string> selectedName() {
        const auto list = model->list(model->selection());
        return list ? std::optional(list->name) : std::nullopt;
    }

    ListsPaneWorld world;
    UiHarness ui;
    std::shared_ptr<ListsSettingsModel> model;
    std::shared_ptr<platform::TaskGroup> tasks;
};

TEST_F(ListsPane, WithoutListsNothingIsSelectedAndNothingCanBeDeleted) {
    world.store->setLists({});
    show();
    auto driver = ui.driver();
    EXPECT_EQ(model->selection(), std::nullopt);
    EXPECT_FALSE(driver.isEnabled(byLabel("Delete list")));
    EXPECT_TRUE(driver.find(byText("No list selected")));
    EXPECT_TRUE(driver.find(byText("Pick a list on the left, or add one.")));
    EXPECT_FALSE(driver.find(byIdentifier("load-failure")));
}

TEST_F(ListsPane, SelectsTheFirstListAddsAndDeletes) {
    show();
    EXPECT_EQ(model->lists().size(), 7u) << "the built-in lists";
    EXPECT_EQ(selectedName(), model->lists().front().name);

    auto driver = ui.driver();
    const auto chosen = driver.choose(byIdentifier("lists"), model->lists()[2].id.text());
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(model->selection(), model->lists()[2].id);

    ASSERT_TRUE(pressBarButton("New list"));
    ASSERT_TRUE(pressBarButton("New list"));
    EXPECT_EQ(model->lists()[7].name, "New list");
    EXPECT_EQ(model->lists()[8].name, "New list");
    EXPECT_EQ(model->selection(), model->lists().back().id) << "the second new list";
    EXPECT_EQ(driver.findAll(byText("Can't start a block")).size(), 2u);

    ASSERT_TRUE(pressBarButton("Delete list"));
    EXPECT_EQ(model->selection(), model->lists().front().id) << "the first list left, not the neighbour";
    EXPECT_EQ(model->lists().size(), 8u);
    EXPECT_TRUE(model->hasEdits());
}

TEST_F(ListsPane, TheEditorStartsAfreshForAnotherListAndItsChangesReachTheStore) {
    show();
    auto driver = ui.driver();
    const auto social = model->lists()[0].id;
    const auto news = model->lists()[1].id;
    ASSERT_TRUE(driver.type(byText(std::string(kSiteFieldPlaceholder)), "half.typ"));
    EXPECT_TRUE(driver.find(byText("half.typ")));
    ASSERT_TRUE(driver.choose(byIdentifier("lists"), news.text()));
    EXPECT_FALSE(driver.find(byText("half.typ"))) << "the new editor's field is empty";
    ASSERT_TRUE(driver.choose(byIdentifier("lists"), social.text()));
    EXPECT_FALSE(driver.find(byText("half.typ")));

    ASSERT_TRUE(driver.setText(field("Social"), "Social media"));
    EXPECT_EQ(model->list(social)->name, "Social media");
    EXPECT_EQ(BlocklistStore(world.root / "lists", world.sink).lists().front().name, "Social media");
    EXPECT_TRUE(model->hasEdits());

    ASSERT_TRUE(driver.press(byText("Add app\u2026")));
    ASSERT_NE(model->picker(), nullptr);
    EXPECT_EQ(model->picker()->listID(), social);
    ASSERT_TRUE(driver.find(byText("Search apps")));
    ASSERT_TRUE(driver.key(Key::escape));
    EXPECT_EQ(model->picker(), nullptr) << "dismissed through the binding";
    EXPECT_FALSE(model->isFilterPromptShown());
}

TEST_F(ListsPane, TheColumnKeepsItsLimitsAndFollowsTheHandle) {
    show();
    auto driver = ui.driver();
    const auto columnFrame = [&] {
        for (const auto& id : ui.host->identities()) {
            const Node* node = ui.host->find(id);
            if (node->modifiers.accessibility.identifier == "list-column") return node->modifiers.frame->width;
        }
        return std::optional<double>();
    };
    EXPECT_EQ(columnFrame(), 230);
    paneWidth(420);
    EXPECT_EQ(columnFrame(), 180);
    paneWidth(900);
    ASSERT_TRUE(driver.drag(byIdentifier("list-column-handle"), {{40, 0}, {60, 3}}));
    EXPECT_EQ(columnFrame(), 290);
    EXPECT_EQ(model->column(), (ListColumn{290, std::nullopt}));
}

TEST_F(ListsPane, TheLoadFailureNoteShowsOnlyWhileTheStoreReportsOne) {
    std::filesystem::create_directories(world.root / "broken");
    {
        std::ofstream file(world.root / "broken" / "lists.json");
        file << "{ not json";
    }
    world.store = std::make_shared<BlocklistStore>(world.root / "broken", world.sink);
    ASSERT_TRUE(world.store->loadFailure());
    show();
    const std::string expected =
        "Your saved lists could not be read (" + *world.store->loadFailure() +
        "). Mirelund started from the built-in lists and kept the old file as lists.json.broken.";
    EXPECT_TRUE(ui.driver().find(byText(expected)));
}

// Lists the disk would not give are not said to be replaced: they are still there, and read again later.
TEST_F(ListsPane, ListsThatCouldNotBeReadAreNotSaidToBeReplaced) {
    const auto folder = world.root / "unread";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(folder / "nowhere.json", folder / "lists.json");
    world.store = std::make_shared<BlocklistStore>(folder, world.sink);
    ASSERT_TRUE(world.store->loadFailure());
    show();
    EXPECT_TRUE(ui.driver().find(byText("Your saved lists could not be read (" + *world.store->loadFailure() +
                                        "). They are left as they are; Mirelund tries again at your next change.")));
}

TEST_F(ListsPane, ThePromptIsShownWhileTheModelAsksAndItsAnswerHidesIt) {
    world.store->setLists({makeList("Chat", {}, {{"org.example.Chat", "A1B2C3D4E5", "Chat"}}, 1)});
    show();
    EXPECT_FALSE(ui.driver().find(byText("Blocking apps needs the network filter")));
    ListsPaneWorld::addAppsDone(*model, model);
    ui.clock.runReady();
    ASSERT_TRUE(ui.driver().find(byText("Blocking apps needs the network filter")));
    ASSERT_TRUE(ui.driver().press(byText("Not now")));
    EXPECT_FALSE(ui.driver().find(byText("Blocking apps needs the network filter")));
    EXPECT_TRUE(world.filterAsked());
}

} // namespace
} // namespace mirelund::app
