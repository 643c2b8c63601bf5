#pragma once

// The host of one scene: it expands a view tree into the tree that is shown, keeps what belongs to each view's
// identity, and takes input. Renderers read `tree()` and `presentations()`; tests drive it headless through
// the same input calls (and the finders of Ui/Testing).
//
// - Identity is the path of a node from the root: at each level its index among its siblings, or `#id` for a
//   node with an explicit id (a slash in it written "%2F"), then its kind (a component's type). A component's private state, a node's
//   running task and its lifecycle calls belong to that identity: they survive any number of re-renders and
//   end when the identity is no longer in the tree.
// - Commits: `start()` expands the tree at once. From then on a change to any observed value that a body, a
//   binding read while expanding, or a view's own state depends on makes the host commit again in one item on
//   the main queue, however many changes came first. A commit evaluates again only the components that read a
//   changed value or whose parent gave them a different value (`evaluationCount`), and expands again only the
//   parts of the tree those bodies and the values read while expanding them touch: a component whose body,
//   inputs and reads are unchanged keeps its expanded part as it was (`expandedCommit`). It then calls, in this order,
//   on-disappear (and cancels the tasks of views that went), on-change, on-appear (and starts the tasks of
//   views that came or whose task id changed). A renderer learns of commits through `onCommit`, so it never
//   has to look for them.
// - Presentations: a presentation whose binding reads true is shown above the tree, with an environment whose
//   `dismiss` closes it. Sheets, alerts and confirmation dialogs are modal: while one is shown, input to views
//   outside the topmost is refused. Escape presses the topmost layer's cancel-action button, or else dismisses
//   the topmost presentation; Return gives the focused field its submit, or else presses the layer's
//   default-action button.
// - Motion: animations, transitions and keyframe timelines are recorded with their trigger time on the clock
//   given to the host; what they show at any moment is a function of that time and `now()` (Animation.h).
//   An animation timeline is drawn again every `Clock::frameInterval` while the scene is visible; a symbol
//   effect marks its node as playing until the effect is done.
//   A view that leaves with a transition stays in the tree, marked leaving and taking no input, until its
//   animation is done. The host commits again when a keyframe timeline or a leaving view ends.
// - Input is refused, with the reason, for an identity that is not shown, a view that is disabled (by
//   itself, an ancestor or the environment), one inside a view that allows no hit testing, or one that is
//   not the right kind of control.
//
// Main queue only: the host, the views' closures and the models they read belong to the queue's thread. The
// queue and task queue must outlive the host; destroying the host cancels every task it started.

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Ui/Node.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform {
class TaskQueue;
}

namespace mirelund::platform::ui {

using Identity = std::string;

enum class InputError { notShown, disabled, wrongKind, blockedByPresentation, outOfRange, notHandled, passesClicksBy };
[[nodiscard]] const char* describe(InputError error);

enum class Key { returnKey, escape };

// A presentation as it is shown: the node it hangs from, and its expanded content.
struct ShownPresentation {
    Identity anchor;
    Identity identity;
    PresentationKind kind;
    Node node; // a PresentedView with the content as its children
};

// A view that is transitioning in or out, as of `now()`.
struct TransitionProgress {
    bool leaving = false;
    double progress = 1; // of the insertion or removal: 0 at its start, 1 done
    TransitionState state;
};

class ViewHost {
public:
    struct Clock {
        std::function<Duration()> now; // a monotonic reading: the virtual clock's in tests
        // The frame's date for animation timelines, in seconds since 2001-01-01 00:00:00 UTC; absent: `now()`
        // counted from that date, which is what tests on the virtual clock want.
        std::function<double()> date;
        // How often a shown animation timeline is drawn again (at least a millisecond): the frame rate's bound.
        Duration frameInterval = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / 60));
    };

    ViewHost(SerialQueue& mainQueue, const TaskQueue& tasks, Clock clock, Logger logger, EnvironmentValues environment,
             Node root);
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    // Expands the tree for the first time and runs the lifecycle calls it brings.
    void start();
    // Replaces the root or the environment; the next commit is scheduled.
    void setRoot(Node root);
    void setEnvironment(EnvironmentValues environment);
    // Whether the scene is on screen (it is from the start). While it is not, animation timelines keep the
    // frame they last drew and ask for no other, and no animation, transition or keyframe timeline asks for a
    // commit when it ends (a leaving view goes at the next commit), so a scene no one looks at costs nothing
    // per frame and wakes no one after a change.
    void setVisible(bool visible);
    // Commits now if anything is due, instead of at the next turn of the queue.
    void commitIfNeeded();
    // Runs `notice` on the main queue after a commit, once for all the commits made before it runs, so a burst
    // of commits brings one notice. A later call replaces the notice; an empty one ends the notices.
    void onCommit(std::function<void()> notice);

    // The expanded tree, and the presentations shown, bottom to top.
    [[nodiscard]] const Node& tree() const;
    [[nodiscard]] const std::vector<ShownPresentation>& presentations() const;
    // The node shown at `identity`, or null.
    [[nodiscard]] const Node* find(const Identity& identity) const;
    // Every shown identity, in tree order (presentations after the tree).
    [[nodiscard]] std::vector<Identity> identities() const;
    // Whether the node at `identity` takes input: shown, not leaving, enabled and not under a modal.
    [[nodiscard]] std::expected<void, InputError> accepts(const Identity& identity) const;
    [[nodiscard]] bool isEnabled(const Identity& identity) const;
    [[nodiscard]] const EnvironmentValues* environment(const Identity& identity) const;
    [[nodiscard]] Duration now() const;

    // Input.
    std::expected<void, InputError> press(const Identity& identity);
    std::expected<void, InputError> setText(const Identity& identity, std::string text);
    std::expected<void, InputError> type(const Identity& identity, const std::string& text);
    std::expected<void, InputError> focus(const Identity& identity);
    // Return and Escape. Return goes to the focused text field's submit, else to the default action; when the
    // focus is on another control, that control takes Return itself and the host does nothing. Escape goes to the
    // cancel action, else dismisses the topmost presentation. `focus` is the node the renderer has focused
    // (empty: none); without it, the host's own focus counts.
    std::expected<void, InputError> key(Key key);
    std::expected<void, InputError> key(Key key, const Identity& focus);
    std::expected<void, InputError> choose(const Identity& identity, const std::string& tag);
    std::expected<void, InputError> step(const Identity& identity, int steps);
    std::expected<void, InputError> setMinutes(const Identity& identity, int minutes);
    std::expected<void, InputError> dragChanged(const Identity& identity, const DragValue& value);
    std::expected<void, InputError> dragEnded(const Identity& identity, const DragValue& value);
    // A size the renderer measured, for geometry readers and canvases.
    void reportSize(const Identity& identity, Size size);
    [[nodiscard]] std::optional<Identity> focused() const;

    // What happened, for tests and benchmarks.
    [[nodiscard]] std::size_t evaluationCount() const;
    [[nodiscard]] std::size_t evaluationCount(const Identity& identity) const;
    [[nodiscard]] std::size_t commitCount() const;
    // The commit that last expanded the part of the tree the component at `identity` gives (0: no component is
    // shown there). While it stays the same, that part and every component inside it are the very nodes shown
    // then, so a renderer may keep what it made of them.
    [[nodiscard]] std::size_t expandedCommit(const Identity& component) const;
    [[nodiscard]] std::size_t runningTaskCount() const;
    // The progress of the last animation a value change triggered on `identity`, as of now.
    [[nodiscard]] std::optional<double> animationFraction(const Identity& identity) const;
    [[nodiscard]] std::optional<TransitionProgress> transition(const Identity& identity) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::platform::ui
