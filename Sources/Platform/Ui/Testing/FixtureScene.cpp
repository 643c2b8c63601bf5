/*
 * Builds the fixture's node tree from small value components that point into one caller-owned set
 * of models. Bodies read model values to build nodes, and button actions and bindings write back
 * to the same models. Closures capture pointers or copies instead of the component, so they don't
 * depend on how long a component value lives. The header's task records its starts and ends in a
 * plain log beside the models, and two helpers make list names and count nodes.
 */
#include "Platform/Ui/Testing/FixtureScene.h"

#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

#include <chrono>

namespace mirelund::platform::ui::testing {
namespace {

// Runs until cancelled, noting when it starts and when it is cancelled.
boost::asio::awaitable<void> watchMinutes(FixtureModels* models, int minutes) {
    // Logged before the first suspension, so a run that is cancelled during its sleep still has
    // its start on record.
    models->taskLog.startedFor.push_back(minutes);
    try {
        co_await models->tasks.sleep(std::chrono::hours(24));
    } catch (...) {
        // Any exception that leaves the sleep counts here. Rethrowing keeps the cancellation
        // visible to whoever runs the task; swallowing it would make the task look finished.
        ++models->taskLog.cancelled;
        throw;
    }
}

struct TimerHeader {
    FixtureModels* models;
    bool operator==(const TimerHeader&) const = default;

    Node body(ViewContext&) const {
        // Read once, so the text, the animation's value and the task's key agree within one
        // evaluation. A change from 25 to 30 gives all three the new number, and the new task logs
        // 30 because the lambda holds its own copy.
        int minutes = models->timer.minutes();
        FixtureModels* m = models;
        return hstack(VerticalAlignment::center, 8,
                      {
                          symbol("timer"),
                          text(std::to_string(minutes) + " minutes")
                              .font(Font{TextStyle::headline})
                              .monospacedDigit()
                              .contentTransition(ContentTransition::numericText(true))
                              .animation(Animation::easeOut(0.2), minutes),
                      })
            .task(withTask(minutes, TaskPriority::userInitiated, [m, minutes] { return watchMinutes(m, minutes); }));
    }
};

struct TimerControls {
    FixtureModels* models;
    bool operator==(const TimerControls&) const = default;

    Node body(ViewContext&) const {
        // Only addresses are taken here. The minutes are read inside the button actions, so each
        // press works from the current value, not from one captured when the body ran. Shorter
        // stops at 5: from 7 it sets max(5, 2) = 5. Longer has no upper limit.
        FixtureTimer* timer = &models->timer;
        Observed<std::string>* note = &models->note;
        return hstack(VerticalAlignment::center, 4,
                      {
                          button("Shorter", [timer] { timer->setMinutes(std::max(5, timer->minutes() - 5)); }),
                          button("Longer", [timer] { timer->setMinutes(timer->minutes() + 5); }),
                          toggle("Running", Binding<bool>([timer] { return timer->isRunning(); },
                                                          [timer](bool on) { timer->setRunning(on); }))
                              .toggleStyle(ToggleStyle::switchStyle),
                          textField("Note", Binding<std::string>::to(*note)),
                      })
            .controlSize(ControlSize::small);
    }
};

// Carries its name and selection as values, so equality reflects what the row shows. When the
// selection moves from "List 1" to "List 2", just those two rows compare unequal to their
// predecessors.
struct ListRow {
    std::string name;
    bool isSelected = false;
    FixtureLists* lists = nullptr;
    bool operator==(const ListRow&) const = default;

    Node body(ViewContext&) const {
        FixtureLists* l = lists;
        std::string n = name;
        // The caption stays in the stack with an empty string when the row is not selected, so
        // both states have the same five children.
        Node row = hstack(VerticalAlignment::center, 6,
                          {
                              symbol("list.bullet").accessibilityHidden(),
                              text(name).lineLimit(1),
                              spacer(),
                              text(isSelected ? "Selected" : "").font(Font{TextStyle::caption}),
                              button("Select", [l, n] { l->select(n); }).accessibilityLabel("Select " + name),
                          })
                       .padding(EdgeInsets::symmetric(7, 2));
        if (isSelected) row = std::move(row).accessibilityAddTraits(AccessibilityTrait::selected);
        return row;
    }
};

struct ListSection {
    FixtureModels* models;
    bool operator==(const ListSection&) const = default;

    Node body(ViewContext&) const {
        FixtureLists* lists = &models->lists;
        // Comparing this optional with a name is false while it is empty, so no row is marked
        // before a selection. A selected name that is not in the list marks none either.
        const auto& selected = lists->selected();
        std::vector<Node> rows;
        // The name doubles as the row's id, so names need to be distinct for rows to be told
        // apart.
        for (const auto& name : lists->names()) rows.push_back(view(ListRow{name, selected == name, lists}).id(name));
        return scrollView(Axis::vertical, true, lazyVStack(HorizontalAlignment::leading, 4, std::move(rows)));
    }
};

struct DetailsSheet {
    bool operator==(const DetailsSheet&) const = default;

    Node body(ViewContext& context) const {
        // Copied out of the environment so that the button's closure keeps its own callable. It
        // may be empty, which is why the action tests it before calling.
        auto dismiss = context.environment().dismiss;
        return vstack(HorizontalAlignment::leading, 12,
                      {
                          text("Details").font(Font{TextStyle::title}),
                          button("Done",
                                 [dismiss] {
                                     if (dismiss) dismiss();
                                 })
                              .keyboardShortcut(KeyboardShortcut::defaultAction()),
                      })
            .padding(18);
    }
};

struct SceneRoot {
    FixtureModels* models;
    bool operator==(const SceneRoot&) const = default;

    Node body(ViewContext& context) const {
        // One state handle serves both ends: the Details button sets it to true, and the sheet is
        // bound to it.
        auto showsDetails = context.state("showsDetails", false);
        FixtureModels* m = models;
        return vstack(HorizontalAlignment::leading, 8,
                      {
                          view(TimerHeader{models}),
                          view(TimerControls{models}),
                          button("Details",
                                 [showsDetails, m] {
                                     // Counts presses, not sheets: a second press while the state
                                     // is already true still adds one.
                                     ++m->detailsOpened;
                                     showsDetails.set(true);
                                 })
                              .accessibilityIdentifier("details"),
                          divider(),
                          view(ListSection{models}),
                      })
            .padding(14)
            .sheet(showsDetails.binding(), [] { return view(DetailsSheet{}); });
    }
};

} // namespace

// Numbering starts at 1 and gives the distinct names that the list section uses as row ids. A
// count of zero or less gives an empty list.
std::vector<std::string> fixtureListNames(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("List " + std::to_string(i));
    return names;
}

Node fixtureScene(FixtureModels& models) { return view(SceneRoot{&models}); }

// Adds one for the node itself and recurses through its children: a stack with two leaves gives 3.
// Background and overlay layers are held in the modifiers, not in the children, so they are not
// part of the count.
std::size_t nodeCount(const Node& node) {
    std::size_t count = 1;
    for (const auto& child : node.children) count += nodeCount(child);
    return count;
}

} // namespace mirelund::platform::ui::testing
