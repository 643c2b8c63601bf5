// The app picker: its model over a substitute identity client, its sheet through the headless host, and a
// pick from a real desktop entry that offers the app's site.

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/AppPickerModel.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "Platform/AppIdentity/TeamTag.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"
#include "Platform/Testing/TestRegistry.h"
#include "Platform/Ui/Testing/UiHarness.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirelund::app {
namespace {

using namespace platform::ui;
using platform::ui::testing::byLabel;
using platform::ui::testing::byText;
using testing::makeList;

// The same team text is written out in the expected rules below, so changing it here means
// changing it there.
const InstalledApp::Developer kPickerTeam{"Q1W2E3R4T5"};

// Values in a braced list are evaluated from left to right, so the path is built from id before id
// is moved from. Putting the path after the move would build it from a moved-from string.
InstalledApp pickerApp(std::string name, std::string id, InstalledApp::Signature signature = kPickerTeam) {
    return {"/usr/share/applications/" + id + ".desktop", std::move(name), std::move(id), std::move(signature)};
}

const IconImage kPickerIcon{std::make_shared<const std::string>("\x89PNG\r\n\x1a\nicon")};

// A picker for one list that the test holds, over installed apps the test chooses; every change is stored.
struct PickerWorld {
    // The model's callbacks and the identity client point back at this object, so a world must
    // stay where it was built and cannot be copied or moved. The model is declared last and so is
    // destroyed first, while all it refers to still exists.
    platform::testing::TestRegistry registry;
    std::vector<InstalledApp> apps;
    std::optional<Blocklist> list;
    std::vector<Blocklist> changes;
    std::unique_ptr<AppPickerModel> model;

    explicit PickerWorld(Blocklist held, std::vector<InstalledApp> installed)
        : apps(std::move(installed)), list(std::move(held)) {
        // The coroutine copies apps when it runs, not when the world is built. A test may
        // therefore replace apps after construction, as long as it does so before load().
        AppIdentityClient identity{[this]() -> boost::asio::awaitable<std::vector<InstalledApp>> { co_return apps; },
                                   [](std::string id) -> std::optional<IconImage> {
                                       if (id == "org.example.Chat") return kPickerIcon;
                                       return std::nullopt;
                                   }};
        const auto values = registry.values(platform::DependencyContext::test).with(appIdentity, identity);
        model = std::make_unique<AppPickerModel>(
            list->id, [this] { return list; },
            [this](Blocklist changed) {
                // The copy has to be recorded before the move: in the other order, changes would
                // receive a list that had already been emptied into the held one.
                changes.push_back(changed);
                list = std::move(changed);
            },
            values);
    }
    // Starts the coroutine and runs the clock until nothing is ready, so the rows are in place
    // when this returns. A failed ASSERT here leaves only this function; the calling test goes on.
    void load() {
        platform::testing::TaskProbe<void> loading(registry.main, model->load());
        registry.clock.runReady();
        ASSERT_TRUE(loading.ended());
    }
    // Reads the names from the view state, so they reflect the search, the rules already in the
    // list and the row order, just as the sheet would get them.
    [[nodiscard]] std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& row : model->viewState().rows) names.push_back(row.name);
        return names;
    }
};

// The names are deliberately out of alphabetical order, and the tests expect the rows in this same
// order: the model filters what the client gives it but does not sort. The last two are the ones
// that get a refusal.
std::vector<InstalledApp> pickerApps() {
    return {pickerApp("Chat", "org.example.Chat"),
            pickerApp("Éditeur", "org.example.Editor"),
            pickerApp("Discord", "com.discordapp.Discord"),
            pickerApp("Mail Plus", "org.example.Mail"),
            pickerApp("Messages", "org.example.Messages", InstalledApp::Apple{}),
            pickerApp("Sketch", "org.example.Sketch", InstalledApp::Unsigned{})};
}

TEST(AppPickerModel, OffersTheInstalledAppsTheListLacksNarrowedAsAPersonReadsNames) {
    // The list already has a rule for Mail Plus, so five of the six installed apps remain to be
    // offered.
    PickerWorld world(makeList("Work", {}, {{"org.example.Mail", "Q1W2E3R4T5", "Mail Plus"}}), pickerApps());
    EXPECT_TRUE(world.model->viewState().isLoading);
    EXPECT_TRUE(world.model->viewState().rows.empty());
    world.load();
    EXPECT_FALSE(world.model->isLoading());
    EXPECT_EQ(world.rowNames(), (std::vector<std::string>{"Chat", "Éditeur", "Discord", "Messages", "Sketch"}));
    struct Case {
        const char* search;
        std::vector<std::string> names;
    };
    // Case and accents are ignored, and a match may lie anywhere in the name: "s" finds Discord,
    // Messages and Sketch. Spaces count, so " chat" finds nothing. The empty search comes last so
    // that the row numbers checked below refer to the full list.
    const Case cases[] = {{"CHAT", {"Chat"}},
                          {"editeur", {"Éditeur"}},
                          {"s", {"Discord", "Messages", "Sketch"}},
                          {" chat", {}},
                          {"", {"Chat", "Éditeur", "Discord", "Messages", "Sketch"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        world.model->setSearch(c.search);
        EXPECT_EQ(world.rowNames(), c.names);
        EXPECT_EQ(world.model->viewState().search, c.search);
    }

    const auto state = world.model->viewState();
    EXPECT_EQ(state.title, "Add an app to Work");
    EXPECT_EQ(state.rows[0], (AppPickerSheet::Row{"org.example.Chat", "Chat", kPickerIcon, std::nullopt}));
    // An app that cannot be added keeps its row and carries the reason. With Mail Plus left out,
    // row 3 is Messages, signed by the system's maker, and row 4 is Sketch, which is unsigned.
    EXPECT_EQ(state.rows[3].refusal, "macOS does this app\u2019s networking for it, so it can\u2019t be blocked.");
    EXPECT_EQ(state.rows[4].refusal, "This app isn\u2019t signed, so Mirelund can\u2019t tell it from a copy.");
}

TEST(AppPickerModel, AddsAnAppOnceAndRefusesWhatCannotBeBlockedOrDoesNotExist) {
    PickerWorld world(makeList("Work", {}), pickerApps());
    world.load();
    world.model->add("org.example.Chat");
    ASSERT_EQ(world.changes.size(), 1u);
    EXPECT_EQ(world.list->apps, (std::vector<AppRule>{{"org.example.Chat", "Q1W2E3R4T5", "Chat"}}));
    EXPECT_EQ(world.rowNames(), (std::vector<std::string>{"Éditeur", "Discord", "Mail Plus", "Messages", "Sketch"}));
    // The first two are installed but have a refusal, and the third is not among the apps at all.
    // None may reach the change callback, so the count stays at the one change made above.
    for (const char* refused : {"org.example.Messages", "org.example.Sketch", "org.example.NotInstalled"}) {
        SCOPED_TRACE(refused);
        world.model->add(refused);
    }
    EXPECT_EQ(world.changes.size(), 1u);

    // A deleted list takes nothing and the title no longer names it.
    world.list.reset();
    // Mail Plus could be added a moment ago; what stops it now is that the callback returns no
    // list.
    world.model->add("org.example.Mail");
    EXPECT_EQ(world.changes.size(), 1u);
    EXPECT_EQ(world.model->viewState().title, "Add an app to this list");
}

TEST(AppPickerModel, StopsAtSixtyFourAppsWithItsNote) {
    // One below the limit: 63 rules show no note, adding Chat makes 64 and brings the note, and
    // the next add leaves both the list and the number of changes as they were.
    PickerWorld world(makeList("Full", {}, testing::numberedApps(63)), pickerApps());
    world.load();
    EXPECT_EQ(world.model->viewState().limitNote, std::nullopt);
    world.model->add("org.example.Chat");
    EXPECT_EQ(world.list->apps.size(), 64u);
    EXPECT_EQ(world.model->viewState().limitNote, "A list can hold 64 apps.");
    world.model->add("org.example.Mail");
    EXPECT_EQ(world.list->apps.size(), 64u);
    EXPECT_EQ(world.changes.size(), 1u);
}

TEST(AppPickerModel, OffersTheSiteOfAnAddedAppOnceAndOnlyWhenTheListLacksIt) {
    PickerWorld world(makeList("Chat", {"news.example"}), pickerApps());
    world.load();
    world.model->add("com.discordapp.Discord");
    EXPECT_EQ(world.model->viewState().suggestion,
              (AppPickerSheet::Suggestion{"Also block discord.com?", "discord.com"}));
    // The first call appends the site and drops the offer. The second finds no offer and does
    // nothing, which is why the domain appears once.
    world.model->addSite();
    world.model->addSite();
    EXPECT_EQ(world.list->domains, (std::vector<std::string>{"news.example", "discord.com"}));
    EXPECT_EQ(world.model->viewState().suggestion, std::nullopt);

    // An app whose site the list holds clears an earlier offer; a refused app keeps it.
    PickerWorld held(makeList("Chat", {"discord.com"}), pickerApps());
    held.load();
    // No site is offered for this app, so the suggestion is empty. Clearing the domains straight
    // in the held list, without the model, then makes discord.com missing, so the next add offers
    // it.
    held.model->add("org.example.Chat");
    EXPECT_EQ(held.model->suggestedSite(), std::nullopt);
    held.list->domains.clear();
    held.model->add("com.discordapp.Discord");
    EXPECT_EQ(held.model->suggestedSite(), "discord.com");
    // Sketch is unsigned and is refused before the offer is touched, so the earlier suggestion
    // stays.
    held.model->add("org.example.Sketch");
    EXPECT_EQ(held.model->suggestedSite(), "discord.com");
}

// The picker's sheet hosted on its model's view state, with its actions carried out as the Lists pane does.
struct PickerSheetScene {
    // The view's closures read world, so it is declared before ui and outlives the host that holds
    // them.
    PickerWorld world;
    UiHarness ui;
    int done = 0;

    PickerSheetScene(Blocklist list, std::vector<InstalledApp> apps) : world(std::move(list), std::move(apps)) {
        ui.show(root());
    }
    Node root() {
        return geometryReader([this](Size) {
            // The view state is fetched inside the reader's body, so a rebuilt sheet shows the
            // model as it is at that time, not as it was when the root was made.
            return appPickerSheet(world.model->viewState(), [this](AppPickerSheet::ViewAction action) {
                // Three actions go to the model. Whatever else the sheet sends is counted as done,
                // so a new kind of action would need its own branch here.
                if (auto* search = std::get_if<AppPickerSheet::SearchChanged>(&action))
                    world.model->setSearch(search->text);
                else if (auto* add = std::get_if<AppPickerSheet::AddTapped>(&action)) world.model->add(add->id);
                else if (std::holds_alternative<AppPickerSheet::AddSiteTapped>(action)) world.model->addSite();
                else ++done;
            });
        });
    }
    // The list is no observed value here, so the test shows the sheet again after changing it.
    void redraw() {
        ui.host->setRoot(root());
        ui.clock.runReady();
    }
};

TEST(AppPickerSheet, ShowsOnlyTheProgressWhileLoadingThenTheRowsTheirReasonsAndTheOffer) {
    PickerSheetScene scene(makeList("Chat", {}), pickerApps());
    auto ui = scene.ui.driver();
    // Typing is possible before the apps arrive. The row for Chat would match this text, so its
    // absence shows that nothing is listed yet.
    ASSERT_TRUE(ui.setText(byLabel("Search apps"), "chat"));
    EXPECT_FALSE(ui.node(byText("Chat")));
    EXPECT_EQ(ui.findAll(byText("Add")).size(), 0u);
    // The progress view has no text or label to look for here, so the whole tree is searched by
    // node type.
    bool progress = false;
    for (const auto& id : scene.ui.host->identities())
        progress = progress || scene.ui.host->find(id)->as<ProgressView>();
    EXPECT_TRUE(progress);

    scene.world.load();
    // The text typed during loading still narrows the rows. Clearing it brings back Messages and
    // Discord, which the following steps need.
    ASSERT_TRUE(ui.setText(byLabel("Search apps"), ""));
    EXPECT_FALSE(ui.isEnabled(byLabel("Add Messages")));
    EXPECT_TRUE(ui.node(byText("macOS does this app\u2019s networking for it, so it can\u2019t be blocked.")));
    ASSERT_TRUE(ui.press(byLabel("Add Discord")));
    EXPECT_TRUE(ui.node(byText("Also block discord.com?")));
    EXPECT_TRUE(ui.node(byText("Otherwise the same app works in a browser.")));
    ASSERT_TRUE(ui.press(byText("Add site")));
    EXPECT_FALSE(ui.node(byText("Add site")));
    EXPECT_EQ(scene.world.list->domains, std::vector<std::string>{"discord.com"});
    ASSERT_TRUE(ui.key(Key::returnKey));
    EXPECT_EQ(scene.done, 1) << "Done is the default action";
}

TEST(AppPickerSheet, AnEntryWithAHostileNameIsShownEscaped) {
    PickerSheetScene scene(makeList("Chat", {}),
                           {pickerApp("<img src=x onerror=alert(1)>\"'&", "org.example.Hostile")});
    scene.world.load();
    scene.redraw();
    // Two checks are needed: the raw tag must be absent, and the escaped name must be present,
    // since a name that was simply left out would pass the first one alone.
    const auto markup = html::renderScene({&scene.ui.host->tree(), scene.ui.host->presentations(), {}, {}});
    EXPECT_EQ(markup.find("<img src=x"), std::string::npos);
    EXPECT_NE(markup.find("&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;"), std::string::npos);
}

// A real desktop entry of a packaged app whose site the app table knows, read by the live identity client.
TEST(AppPickerModel, PickingAnAppFromItsDesktopEntrySuggestsItsSite) {
    platform::testing::TempRoot root;
    using platform::testing::writeFile;
    namespace fs = std::filesystem;
    fs::create_directories(root / "usr/share/applications");
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "var/lib/dpkg/info");
    writeFile(root / "usr/share/applications/discord.desktop",
              "[Desktop Entry]\nType=Application\nName=Discord\nExec=/usr/bin/discord\nIcon=discord\n");
    writeFile(root / "usr/bin/discord", "#!/bin/sh\n", 0755);
    // Without this list the program would belong to no package. Its file name supplies the
    // "deb:discord" that the expected rule's team tag is made from.
    writeFile(root / "var/lib/dpkg/info/discord.list", "/usr/bin/discord\n");

    PickerWorld world(makeList("Chat", {}), {});
    // The scan queue comes from the registry's own clock, so that onMain can carry the scan to its
    // end. A queue from another clock would not be run by it.
    auto scans = world.registry.clock.makeQueue("scans");
    const auto live = AppIdentityClient::live({*platform::SystemRoot::at(root.path()), {}, {}, {}, *scans});
    // The world was built without apps; they are filled in from the live scan before load(), which
    // is when the model reads them.
    world.apps = world.registry.onMain(live.installedApps());
    ASSERT_EQ(world.apps.size(), 1u);
    world.load();
    world.model->add("discord");
    EXPECT_EQ(world.list->apps, (std::vector<AppRule>{{"discord", platform::teamTag("deb:discord"), "Discord"}}));
    EXPECT_EQ(world.model->suggestedSite(), "discord.com");
}

} // namespace
} // namespace mirelund::app
