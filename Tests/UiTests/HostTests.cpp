// The host's bookkeeping by identity: private state, lifecycle calls, presentations, the environment, the
// sizes that geometry readers and canvases are given, and the parts of the tree a commit keeps as they were.

#include "Platform/Ui/Testing/UiHarness.h"

#include "Platform/Observation/Observed.h"
#include "Platform/Ui/Testing/TreeDump.h"
#include "Platform/Ui/Canvas.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"
#include "UiTests/FixtureSceneTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mirelund::platform::ui {
namespace {

using ui::testing::byIdentifier;
using ui::testing::byLabel;
using ui::testing::byText;

// A view with private state: a counter its button raises.
struct Counter {
    std::string title;
    bool operator==(const Counter&) const = default;
    Node body(ViewContext& context) const {
        auto count = context.state("count", 0);
        return button(title + " " + std::to_string(count.get()), [count] { count.set(count.get() + 1); })
            .accessibilityIdentifier(title);
    }
};

TEST(UiHost, PrivateStateSurvivesRerendersAndDiesWithItsIdentity) {
    UiHarness ui;
    Observed<std::vector<std::string>> rows{{"a", "b"}};
    Observed<std::string> headline{"Lists"};
    struct Scene {
        Observed<std::vector<std::string>>* rows;
        Observed<std::string>* headline;
        bool operator==(const Scene&) const = default;
        Node body(ViewContext&) const {
            std::vector<Node> children{text(headline->get())};
            for (const auto& r : rows->get()) children.push_back(view(Counter{r}).id(r));
            return vstack(std::move(children));
        }
    };
    ui.show(view(Scene{&rows, &headline}));
    auto d = ui.driver();
    ASSERT_TRUE(d.press(byIdentifier("b")));
    ASSERT_TRUE(d.press(byIdentifier("b")));
    EXPECT_TRUE(d.find(byText("b 2")));

    headline.set("Block lists"); // the parent renders again: the row keeps its count
    ui.clock.runReady();
    EXPECT_TRUE(d.find(byText("b 2")));

    rows.set({"b", "a"}); // moved, identified by id: still its own count
    ui.clock.runReady();
    EXPECT_TRUE(d.find(byText("b 2")));
    EXPECT_TRUE(d.find(byText("a 0")));

    rows.set({"a"}); // gone, then back: a new view with fresh state
    ui.clock.runReady();
    rows.set({"a", "b"});
    ui.clock.runReady();
    EXPECT_TRUE(d.find(byText("b 0")));
}

TEST(UiHost, LifecycleCallsComeInOrderOnce) {
    UiHarness ui;
    Observed<int> value{1};
    Observed<bool> shown{true};
    std::vector<std::string> calls;
    struct Scene {
        Observed<int>* value;
        Observed<bool>* shown;
        std::vector<std::string>* calls;
        bool operator==(const Scene&) const = default;
        Node body(ViewContext&) const {
            auto* log = calls;
            std::vector<Node> children;
            // Hidden, the child leaves an empty place, so its sibling keeps its identity.
            if (!shown->get()) children.push_back(empty());
            else
                children.push_back(text("child")
                                       .onAppear([log] { log->push_back("appear"); })
                                       .onDisappear([log] { log->push_back("disappear"); })
                                       .onChange<int>(value->get(), [log](const int& o, const int& n) {
                                           log->push_back("change " + std::to_string(o) + "->" + std::to_string(n));
                                       }));
            children.push_back(text("initial").onChange<int>(
                value->get(),
                [log](const int& o, const int& n) {
                    log->push_back("initial " + std::to_string(o) + "->" + std::to_string(n));
                },
                true));
            return vstack(std::move(children));
        }
    };
    ui.show(view(Scene{&value, &shown, &calls}));
    EXPECT_EQ(calls, (std::vector<std::string>{"initial 1->1", "appear"}));

    calls.clear();
    value.set(2);
    value.set(3);
    ui.clock.runReady();
    EXPECT_EQ(calls, (std::vector<std::string>{"change 1->3", "initial 1->3"}));

    calls.clear();
    value.set(4);
    shown.set(false);
    ui.clock.runReady();
    EXPECT_EQ(calls, (std::vector<std::string>{"disappear", "initial 3->4"}));
}

boost::asio::awaitable<void> runUntilCancelled(const TaskQueue& tasks, std::vector<std::string>* log,
                                               std::string name) {
    log->push_back("start " + name);
    try {
        co_await tasks.sleep(std::chrono::hours(1));
        log->push_back("done " + name);
    } catch (...) {
        log->push_back("cancel " + name);
        throw;
    }
}

boost::asio::awaitable<void> failAtOnce() {
    throw std::runtime_error("no icons");
    co_return;
}

TEST(UiHost, TasksRunWhileTheirViewIsShownAndFailuresAreLogged) {
    UiHarness ui;
    Observed<std::string> key{"a"};
    Observed<bool> shown{true};
    std::vector<std::string> log;
    const TaskQueue& tasks = ui.tasks;
    ui.show(geometryReader([&](Size) {
        if (!shown.get()) return empty();
        std::string k = key.get();
        return vstack({
            text("keyed").task(
                withTask(k, TaskPriority::utility, [&, k] { return runUntilCancelled(tasks, &log, k); })),
            text("failing").task(withTask(0, TaskPriority::background, [] { return failAtOnce(); })),
        });
    }));
    EXPECT_EQ(log, (std::vector<std::string>{"start a"}));
    EXPECT_EQ(ui.sink->messages(LogLevel::error).size(), 1u);

    key.set("b");
    ui.clock.runReady();
    // The old task hears of its cancellation at its next turn, which may come after the new one's start.
    std::sort(log.begin() + 1, log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "cancel a", "start b"}));

    ui.advance(3600); // a task that is left alone finishes
    EXPECT_EQ(log.back(), "done b");
    EXPECT_EQ(ui.host->runningTaskCount(), 0u);

    key.set("c");
    ui.clock.runReady();
    shown.set(false);
    ui.clock.runReady();
    EXPECT_EQ(log.back(), "cancel c");
    ui.host.reset(); // nothing is left to cancel, and nothing runs later
    ui.advance(7200);
    EXPECT_EQ(log.back(), "cancel c");
}

// A view replaced again in the turn after its task was spawned, before the task's first step: as a popover
// shown anew twice in quick succession. That task never starts, and nothing throws out of the queue.
TEST(UiHost, ATaskReplacedBeforeItsFirstStepNeverStarts) {
    UiHarness ui;
    Observed<std::string> key{"a"};
    std::vector<std::string> log;
    const TaskQueue& tasks = ui.tasks;
    ui.show(geometryReader([&](Size) {
        std::string k = key.get();
        return text(k).task(withTask(k, TaskPriority::utility, [&, k] { return runUntilCancelled(tasks, &log, k); }));
    }));
    key.set("b");
    ui.main->post([&] { key.set("c"); });
    ui.clock.runReady();
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "cancel a", "start c"}));
    EXPECT_TRUE(ui.sink->messages(LogLevel::error).empty());
}

// A task whose last step changes its own id ends before its completion is delivered; the commit that runs
// in between must not cancel what is already gone.
boost::asio::awaitable<void> raiseUpTo(const TaskQueue& tasks, Observed<int>* key, int last) {
    co_await tasks.sleep(std::chrono::seconds(1));
    if (key->get() < last) key->set(key->get() + 1);
}

TEST(UiHost, ATaskThatEndsByReplacingItselfIsNotCancelledAfterItsEnd) {
    UiHarness ui;
    Observed<int> key{0};
    const TaskQueue& tasks = ui.tasks;
    ui.show(geometryReader([&](Size) {
        const int k = key.get();
        return text(std::to_string(k)).task(withTask(k, TaskPriority::utility, [&] {
            return raiseUpTo(tasks, &key, 3);
        }));
    }));
    ui.advance(10);
    EXPECT_TRUE(ui.driver().find(byText("3")));
    EXPECT_EQ(ui.host->runningTaskCount(), 0u);
}

TEST(UiHost, DestroyingTheHostCancelsItsTasks) {
    UiHarness ui;
    std::vector<std::string> log;
    const TaskQueue& tasks = ui.tasks;
    ui.show(text("x").task(withTask(1, TaskPriority::medium, [&] { return runUntilCancelled(tasks, &log, "x"); })));
    ui.host.reset();
    ui.clock.runReady();
    EXPECT_EQ(log, (std::vector<std::string>{"start x", "cancel x"}));
}

// A renderer waits for this notice instead of looking for commits.
TEST(UiHost, ACommitNoticeComesAfterEachBurstOfCommits) {
    UiHarness ui;
    Observed<int> value{0};
    Observed<int> echo{0};
    ui.show(geometryReader([&](Size) {
        return text(std::to_string(echo.get())).onChange<int>(value.get(), [&](const int&, const int& now) {
            echo.set(now);
        });
    }));
    std::vector<std::size_t> notices; // the commit count each notice saw
    ui.host->onCommit([&] { notices.push_back(ui.host->commitCount()); });
    ui.clock.runReady();
    EXPECT_TRUE(notices.empty()) << "no commit since the notice was given";

    // A model change without input, whose on-change asks for a second commit: one notice, after both.
    value.set(1);
    ui.clock.runReady();
    EXPECT_EQ(notices, (std::vector<std::size_t>{ui.host->commitCount()}));
    EXPECT_TRUE(ui.driver().find(byText("1")));

    // Commits made one after another in one turn (input answered at once) are announced together, later.
    notices.clear();
    value.set(2);
    ui.host->commitIfNeeded();
    ui.host->commitIfNeeded();
    EXPECT_TRUE(notices.empty()) << "posted, never called inside a commit";
    ui.clock.runReady();
    EXPECT_EQ(notices, (std::vector<std::size_t>{ui.host->commitCount()}));

    ui.host->onCommit({});
    value.set(3);
    ui.clock.runReady();
    EXPECT_EQ(notices.size(), 1u);
}

TEST(UiHost, PresentationsAndTheKeysThatCloseThem) {
    struct Case {
        const char* name;
        PresentationKind kind;
        std::vector<std::string> steps; // "press <text>", "escape", "return"
        std::vector<std::string> log;
        bool stillShown;
    };
    const Case cases[] = {
        {"Escape dismisses a sheet and calls its dismissal", PresentationKind::sheet, {"escape"}, {"dismissed"}, false},
        {"Escape presses a sheet's cancel-action button",
         PresentationKind::sheet,
         {"escape"},
         {"cancel", "dismissed"},
         false},
        {"Return presses the default-action button", PresentationKind::sheet, {"return"}, {"save"}, true},
        {"a popover is not modal", PresentationKind::popover, {"press Behind", "escape"}, {"behind"}, false},
        {"an alert's button dismisses it", PresentationKind::alert, {"press Delete"}, {"delete"}, false},
        {"Escape answers an alert's cancel role", PresentationKind::alert, {"escape"}, {"cancel"}, false},
        {"a dialog is modal", PresentationKind::confirmationDialog, {"press Behind"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness ui;
        Observed<bool> isPresented{true};
        std::vector<std::string> log;
        bool withCancel = std::string(c.name).find("cancel-action") != std::string::npos;
        Node anchor = button("Behind", [&] { log.push_back("behind"); });
        Binding<bool> binding = Binding<bool>::to(isPresented);
        auto actions = [&] {
            return group({
                button(
                    "Delete", [&] { log.push_back("delete"); }, ButtonRole::destructive),
                button(
                    "Cancel", [&] { log.push_back("cancel"); }, ButtonRole::cancel),
            });
        };
        switch (c.kind) {
        case PresentationKind::sheet:
            anchor = std::move(anchor).sheet(
                binding,
                [&, withCancel] {
                    std::vector<Node> buttons{button("Save", [&] {
                                                  log.push_back("save");
                                              }).keyboardShortcut(KeyboardShortcut::defaultAction())};
                    if (withCancel)
                        buttons.push_back(button("Cancel", [&] {
                                              log.push_back("cancel");
                                              isPresented.set(false);
                                          }).keyboardShortcut(KeyboardShortcut::cancelAction()));
                    return hstack(std::move(buttons));
                },
                [&] { log.push_back("dismissed"); });
            break;
        case PresentationKind::popover: anchor = std::move(anchor).popover(binding, [] { return text("Tip"); }); break;
        case PresentationKind::alert:
            anchor = std::move(anchor).alert("Delete list?", binding, actions, "It cannot be undone.");
            break;
        case PresentationKind::confirmationDialog:
            anchor = std::move(anchor).confirmationDialog("Remove?", binding, actions);
            break;
        }
        ui.show(std::move(anchor));
        ASSERT_EQ(ui.host->presentations().size(), 1u);
        auto d = ui.driver();
        for (const auto& step : c.steps) {
            if (step == "escape") EXPECT_TRUE(d.key(Key::escape));
            else if (step == "return") EXPECT_TRUE(d.key(Key::returnKey));
            else (void)d.press(byText(step.substr(6)));
        }
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(isPresented.get(), c.stillShown);
        EXPECT_EQ(ui.host->presentations().size(), c.stillShown ? 1u : 0u);
    }
}

TEST(UiHost, ASheetForAnItemIsShownWhileItIsSetAndDismissingClearsIt) {
    UiHarness ui;
    Observed<std::optional<std::string>> picking;
    ui.show(text("Lists").sheet<std::string>(Binding<std::optional<std::string>>::to(picking),
                                             [](const std::string& list) { return text("Add an app to " + list); }));
    EXPECT_TRUE(ui.host->presentations().empty());
    picking.set("Social");
    ui.clock.runReady();
    auto d = ui.driver();
    EXPECT_TRUE(d.find(byText("Add an app to Social")));
    ASSERT_TRUE(d.key(Key::escape));
    EXPECT_EQ(picking.get(), std::nullopt);
    EXPECT_TRUE(ui.host->presentations().empty());
}

TEST(UiHost, EscapeWithNothingToCloseIsNotHandled) {
    UiHarness ui;
    ui.show(text("x"));
    auto d = ui.driver();
    EXPECT_EQ(d.key(Key::escape).error(), "nothing takes this key: Escape");
    EXPECT_EQ(d.key(Key::returnKey).error(), "nothing takes this key: Return");
}

TEST(UiHost, ReturnGoesToTheDefaultActionOnlyWhenNoOtherControlHasFocus) {
    UiHarness ui;
    std::vector<std::string> log;
    Observed<std::string> name;
    Observed<std::string> note;
    Observed<bool> sound{false};
    auto logs = [&](const char* entry) { return [&log, entry] { log.push_back(entry); }; };
    ui.show(vstack({
        textField("Name", Binding<std::string>::to(name), logs("submit")).accessibilityIdentifier("name"),
        textField("Note", Binding<std::string>::to(note)).accessibilityIdentifier("note"),
        button("Skip", logs("skip")).accessibilityIdentifier("skip"),
        link("Help", "https://example.com/help").accessibilityIdentifier("help"),
        toggle("Sound", Binding<bool>::to(sound)).accessibilityIdentifier("sound"),
        menu("More", {button("Rename", logs("rename"))}).accessibilityIdentifier("more"),
        button("Continue", logs("continue")).keyboardShortcut(KeyboardShortcut::defaultAction()),
        button("Cancel", logs("cancel")).keyboardShortcut(KeyboardShortcut::cancelAction()),
    }));
    struct Case {
        const char* name;
        Key key;
        const char* focus;  // an identifier, or "" for none
        const char* logged; // "" when the host leaves the key alone
    };
    const Case cases[] = {
        {"Return with no focus presses the default", Key::returnKey, "", "continue"},
        {"Return on a focused button is that button's", Key::returnKey, "skip", ""},
        {"so on a link", Key::returnKey, "help", ""},
        {"so on a switch", Key::returnKey, "sound", ""},
        {"so on a menu", Key::returnKey, "more", ""},
        {"Return in a field submits it", Key::returnKey, "name", "submit"},
        {"Return in a field without a submit presses the default", Key::returnKey, "note", "continue"},
        {"Escape on a focused button still cancels", Key::escape, "skip", "cancel"},
        {"Escape with no focus cancels", Key::escape, "", "cancel"},
    };
    auto d = ui.driver();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Identity focus;
        if (*c.focus) {
            auto found = d.find(byIdentifier(c.focus));
            ASSERT_TRUE(found) << found.error();
            focus = *found;
        }
        auto done = ui.host->key(c.key, focus);
        EXPECT_EQ(done.has_value(), *c.logged != 0);
        EXPECT_EQ(log, *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    }
    // A focus the page still reports after its node left is no control: Return goes to the default.
    log.clear();
    ASSERT_TRUE(ui.host->key(Key::returnKey, "gone"));
    EXPECT_EQ(log, std::vector<std::string>{"continue"});
}

inline const EnvironmentKey<bool> usesWindowLayout{false};

TEST(UiHost, TheEnvironmentPassesDownAndItsChangesReevaluateReaders) {
    UiHarness ui;
    struct Probe {
        std::string name;
        bool operator==(const Probe&) const = default;
        Node body(ViewContext& context) const {
            const EnvironmentValues& e = context.environment();
            return text(name + (e.reduceMotion ? " still" : " moving") +
                        (e.colorScheme == ColorScheme::dark ? " dark" : " light") +
                        (e[usesWindowLayout] ? " window" : " popover") + (e.isEnabled ? "" : " disabled") +
                        (e.controlSize == ControlSize::mini ? " mini" : ""));
        }
    };
    ui.show(vstack({
        view(Probe{"outer"}),
        vstack({view(Probe{"inner"})})
            .environment(usesWindowLayout, true)
            .controlSize(ControlSize::mini)
            .disabled(true),
    }));
    auto d = ui.driver();
    EXPECT_TRUE(d.find(byText("outer moving light popover")));
    EXPECT_TRUE(d.find(byText("inner moving light window disabled mini")));

    std::size_t before = ui.host->evaluationCount();
    EnvironmentValues dark;
    dark.colorScheme = ColorScheme::dark;
    dark.reduceMotion = true;
    ui.host->setEnvironment(dark);
    ui.clock.runReady();
    EXPECT_EQ(ui.host->evaluationCount() - before, 2u);
    EXPECT_TRUE(d.find(byText("outer still dark popover")));
    EXPECT_TRUE(d.find(byText("inner still dark window disabled mini")));
}

TEST(UiHost, GeometryReadersAndCanvasesUseTheReportedSize) {
    UiHarness ui;
    ui.show(vstack({
        geometryReader([](Size size) { return text("width " + std::to_string(int(size.width))); }),
        canvas([](GraphicsContext& g, Size size) {
            Path p;
            p.move({0, 0}).line({size.width, size.height});
            g.stroke(p, Color::named("accent"));
        }).frame(40, 20),
    }));
    auto d = ui.driver();
    ASSERT_TRUE(d.find(byText("width 0")));
    auto ids = ui.host->identities();
    Identity reader = ids[1], canvasId = ids[3];
    ASSERT_EQ(ui.host->find(reader)->as<GeometryReader>() != nullptr, true);
    auto recorded = [&] { return ui.host->find(canvasId)->as<Canvas>()->recorded; };
    ASSERT_TRUE(recorded());
    EXPECT_EQ(recorded()->size, (Size{40, 20})); // from its frame until a size is reported

    ui.host->reportSize(reader, {320, 200});
    ui.host->reportSize(canvasId, {80, 30});
    ui.clock.runReady();
    EXPECT_TRUE(d.find(byText("width 320")));
    ASSERT_EQ(recorded()->commands.size(), 1u);
    auto& stroke = std::get<StrokeCommand>(recorded()->commands[0].operation);
    EXPECT_EQ(stroke.path.elements().back(), PathElement(LineTo{{80, 30}}));
}

// Every node shown, layers included, is the one the host finds by its identity: input goes to the node on screen.
void expectFoundWhereShown(const ViewHost& host) {
    auto visit = [&](auto& self, const Node& node) -> void {
        EXPECT_EQ(host.find(node.identity), &node) << node.identity;
        if (node.modifiers.background)
            for (const auto& c : node.modifiers.background->content) self(self, c);
        if (node.modifiers.overlay)
            for (const auto& c : node.modifiers.overlay->content) self(self, c);
        for (const auto& child : node.children) self(self, child);
    };
    visit(visit, host.tree());
    for (const auto& shown : host.presentations()) visit(visit, shown.node);
}

// The parts of the tree that a commit keeps: what it expands again, and that the tree it ends with is the one a
// host showing the same models from nothing would show.
class UiHostKeptParts : public FixtureSceneTest {
protected:
    Identity shownEndingWith(const std::string& end) const {
        for (const auto& identity : ui.host->identities())
            if (identity.ends_with(end)) return identity;
        ADD_FAILURE() << "nothing shown ends with " << end;
        return {};
    }

    // The tree as a fresh host over the same models shows it, with every identity.
    std::string freshTree() {
        ViewHost fresh(*ui.main, ui.tasks, ViewHost::Clock{[this] { return ui.clock.now(); }},
                       Logger(ui.sink, "com.example.mirelund.app", "ui"), {}, ui::testing::fixtureScene(models));
        fresh.start();
        return withIdentities(fresh);
    }
    static std::string withIdentities(const ViewHost& host) {
        std::string out = ui::testing::dumpTree(host.tree());
        auto visit = [&](auto& self, const Node& node) -> void {
            out += node.identity + "\n";
            for (const auto& child : node.children) self(self, child);
        };
        visit(visit, host.tree());
        return out;
    }
};

TEST_F(UiHostKeptParts, AChangeExpandsAgainOnlyThePartsItTouches) {
    ViewHost& host = *ui.host;
    const Identity header = shownEndingWith(":TimerHeader");
    const Identity lists = shownEndingWith(":ListSection");
    const Identity rowName = shownEndingWith("#List 3:ListRow/0:hstack/1:text");
    const Node* rowNameNode = host.find(rowName);
    const auto headerExpanded = host.expandedCommit(header);
    const auto listsExpanded = host.expandedCommit(lists);
    ASSERT_GT(listsExpanded, 0u);
    EXPECT_EQ(host.expandedCommit(rowName), 0u); // not a component

    models.timer.setMinutes(30);
    ui.clock.runReady();
    EXPECT_GT(host.expandedCommit(header), headerExpanded);
    EXPECT_EQ(host.expandedCommit(lists), listsExpanded);
    EXPECT_EQ(host.find(rowName), rowNameNode); // the very node, not a copy
    EXPECT_TRUE(host.accepts(shownEndingWith("#List 3:ListRow/0:hstack/4:button")));

    models.lists.select("List 3");
    ui.clock.runReady();
    EXPECT_GT(host.expandedCommit(lists), listsExpanded);
    EXPECT_GT(host.expandedCommit(shownEndingWith("#List 3:ListRow")), listsExpanded);
    EXPECT_EQ(host.expandedCommit(shownEndingWith("#List 4:ListRow")), listsExpanded);
}

TEST_F(UiHostKeptParts, AfterEachChangeTheTreeIsTheOneAFreshHostShows) {
    auto d = ui.driver();
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"minutes", [&] { models.timer.setMinutes(30); }},
        {"a row selected", [&] { models.lists.select("List 3"); }},
        {"a bound switch", [&] { models.timer.setRunning(true); }},
        {"a bound text", [&] { models.note.set("deep work"); }},
        {"rows removed", [&] { models.lists.setNames(ui::testing::fixtureListNames(5)); }},
        {"rows back in another order",
         [&] {
             models.lists.setNames({"List 9", "List 3", "List 1"});
         }},
        {"the sheet opened", [&] { ASSERT_TRUE(d.press(byText("Details"))); }},
        {"minutes under the sheet", [&] { models.timer.setMinutes(35); }},
        {"the sheet closed", [&] { ASSERT_TRUE(d.key(Key::escape)); }},
        {"selection cleared and minutes",
         [&] {
             models.lists.select(std::nullopt);
             models.timer.setMinutes(40);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ui.clock.runReady();
        EXPECT_EQ(withIdentities(*ui.host), freshTree());
        expectFoundWhereShown(*ui.host);
    }
    EXPECT_TRUE(ui.host->presentations().empty());
    // Every shown control still takes input: the index follows the kept parts.
    for (const auto& identity : ui.host->identities()) EXPECT_TRUE(ui.host->accepts(identity)) << identity;
}

TEST(UiHost, APartKeptWholeKeepsItsTasksAndLifecycleAndAGonePartEndsThem) {
    UiHarness ui;
    Observed<std::string> title{"Lists"};
    Observed<std::vector<std::string>> rows{{"a", "b"}};
    std::vector<std::string> log;
    struct KeptRow {
        std::string name;
        std::vector<std::string>* log;
        const TaskQueue* tasks;
        bool operator==(const KeptRow&) const = default;
        Node body(ViewContext&) const {
            auto* calls = log;
            const TaskQueue* queue = tasks;
            const std::string n = name;
            return text(name)
                .onAppear([calls, n] { calls->push_back("appear " + n); })
                .onDisappear([calls, n] { calls->push_back("disappear " + n); })
                .task(withTask(0, TaskPriority::utility,
                               [queue, calls, n] { return runUntilCancelled(*queue, calls, n); }));
        }
    };
    struct KeptRows {
        Observed<std::vector<std::string>>* rows;
        std::vector<std::string>* log;
        const TaskQueue* tasks;
        bool operator==(const KeptRows&) const = default;
        Node body(ViewContext&) const {
            std::vector<Node> children;
            for (const auto& r : rows->get()) children.push_back(view(KeptRow{r, log, tasks}).id(r));
            return vstack(std::move(children));
        }
    };
    struct KeptTitle {
        Observed<std::string>* title;
        bool operator==(const KeptTitle&) const = default;
        Node body(ViewContext&) const { return text(title->get()); }
    };
    ui.show(vstack({view(KeptTitle{&title}), view(KeptRows{&rows, &log, &ui.tasks})}));
    ui.clock.runReady();
    EXPECT_EQ(log, (std::vector<std::string>{"appear a", "appear b", "start a", "start b"}));
    EXPECT_EQ(ui.host->runningTaskCount(), 2u);

    log.clear();
    title.set("Block lists"); // the rows' part is kept whole
    ui.clock.runReady();
    EXPECT_TRUE(ui.driver().find(byText("Block lists")));
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(ui.host->runningTaskCount(), 2u);

    rows.set({"b"});
    ui.clock.runReady();
    EXPECT_EQ(log, (std::vector<std::string>{"disappear a", "cancel a"}));
    EXPECT_EQ(ui.host->runningTaskCount(), 1u);
    EXPECT_FALSE(ui.driver().find(byText("a")));
}

TEST(UiHost, AComponentInALayerOfAKeptPartIsFoundWhereItIsShown) {
    UiHarness ui;
    Observed<int> count{0};
    struct LayerBadge {
        std::string name;
        bool operator==(const LayerBadge&) const = default;
        Node body(ViewContext&) const {
            return button(name, [] {});
        }
    };
    struct LayerCount {
        Observed<int>* count;
        bool operator==(const LayerCount&) const = default;
        Node body(ViewContext&) const { return text(std::to_string(count->get())); }
    };
    struct LayerScene {
        Observed<int>* count;
        bool operator==(const LayerScene&) const = default;
        Node body(ViewContext&) const {
            return vstack(
                {view(LayerCount{count}),
                 view(LayerBadge{"front"}).background(view(LayerBadge{"back"})).overlay(view(LayerBadge{"over"}))});
        }
    };
    ui.show(view(LayerScene{&count}));
    for (int i = 1; i <= 3; ++i) {
        count.set(i);
        ui.clock.runReady();
        expectFoundWhereShown(*ui.host);
    }
    // The scene's own part expanded again, the badges' parts kept: still found where they are shown.
    ui.host->setEnvironment(EnvironmentValues{});
    ui.clock.runReady();
    count.set(4);
    ui.clock.runReady();
    expectFoundWhereShown(*ui.host);
    EXPECT_TRUE(ui.driver().press(byText("back")));
}

TEST(UiHost, ASizeReportedInsideAComponentExpandsItsPartAgain) {
    UiHarness ui;
    struct Measured {
        bool operator==(const Measured&) const = default;
        Node body(ViewContext&) const {
            return vstack({text("title"),
                           geometryReader([](Size size) { return text("width " + std::to_string(int(size.width))); })});
        }
    };
    ui.show(vstack({view(Measured{})}));
    auto d = ui.driver();
    ASSERT_TRUE(d.find(byText("width 0")));
    Identity reader;
    for (const auto& identity : ui.host->identities())
        if (ui.host->find(identity)->as<GeometryReader>()) reader = identity;
    ui.host->reportSize(reader, {320, 200});
    ui.clock.runReady();
    EXPECT_TRUE(d.find(byText("width 320")));
}

} // namespace
} // namespace mirelund::platform::ui
