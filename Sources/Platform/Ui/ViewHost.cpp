/*
 * Turns a source tree of nodes into the shown tree, commit by commit, and routes input back into
 * the nodes' closures and bindings. A commit walks the source, evaluates the components whose
 * inputs changed and moves untouched regions over from the last tree; it then drops what has gone,
 * updates the index and runs the callbacks. Records keyed by identity hold what outlasts a commit,
 * such as private state, tasks and running animations. A changed value, root, environment or size
 * asks for a commit, which is posted to the main queue once however many changes come first, and
 * not before start().
 */
#include "Platform/Ui/ViewHost.h"

#include "Platform/Observation/ObservationTracking.h"
#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/Spawnable.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/Canvas.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>

namespace mirelund::platform::ui {

// The words are written to stand before a colon and an identity, as in "disabled: 0:a/1:b". The
// return after the switch serves a value outside the enumerators.
const char* describe(InputError error) {
    switch (error) {
    case InputError::notShown: return "not shown";
    case InputError::disabled: return "disabled";
    case InputError::wrongKind: return "not a control that takes this input";
    case InputError::blockedByPresentation: return "behind a presentation";
    case InputError::outOfRange: return "out of range";
    case InputError::notHandled: return "nothing takes this key";
    case InputError::passesClicksBy: return "takes no clicks";
    }
    return "refused";
}

namespace {

// Gives the unqualified type name, so app::ListRow becomes ListRow. If demangling fails, the raw
// name from type_info is used instead.
std::string demangledName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // The demangler allocates its result with malloc, so it is released with free; on failure the
    // pointer is null and free does nothing.
    std::free(demangled);
    // The last component of the qualified name reads best in identities and dumps.
    auto template_ = name.find('<');
    // Searching backwards from the first angle bracket keeps the arguments out of it:
    // a::Row<b::Item> gives Row<b::Item>. Without a bracket the position is npos and the whole
    // name is searched.
    auto colons = name.rfind("::", template_);
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

// Names are made once per type: every commit names every component it walks.
const std::string& typeName(const std::type_info& type) {
    // One cache per thread needs no lock. The map does not move its elements when it grows, so the
    // returned reference stays good while other types are added.
    thread_local std::unordered_map<std::type_index, std::string> names;
    auto [at, added] = names.try_emplace(std::type_index(type));
    if (added) at->second = demangledName(type);
    return at->second;
}

// An explicit id as a path segment: a slash in it must not read as a level of the tree.
std::string escapedId(const std::string& id) {
    // The percent sign is escaped too, so that two ids cannot meet: a/b becomes a%2Fb, while an id
    // that already reads a%2Fb becomes a%252Fb.
    if (id.find_first_of("/%") == std::string::npos) return id;
    std::string out;
    for (char c : id) {
        if (c == '/') out += "%2F";
        else if (c == '%') out += "%25";
        else out += c;
    }
    return out;
}

// A popover leaves the views behind it usable; the other kinds block input to whatever is not
// inside them.
bool isModal(PresentationKind kind) { return kind != PresentationKind::popover; }

// The character after the prefix must be a slash, so 0:a/1:bc is not under 0:a/1:b. An identity
// counts as under itself.
bool isUnder(const Identity& identity, const Identity& ancestor) {
    return identity.size() >= ancestor.size() && identity.compare(0, ancestor.size(), ancestor) == 0 &&
           (identity.size() == ancestor.size() || identity[ancestor.size()] == '/');
}

} // namespace

// Named, not anonymous: the host's record holds them, and the unity build includes this file.
namespace hosting {

// Calls back when a value it read changes; what it does then is only to note that a commit is due.
class Tracker final : public ObservationTracker {
public:
    explicit Tracker(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
    template <class F>
    void run(F&& evaluate) {
        track(std::forward<F>(evaluate));
    }

private:
    void invalidated() override { onChange_(); }
    std::function<void()> onChange_;
};

// Shared between a view's record and its running task. Until the task starts, the record holds the
// lasting reference, so dropping it there is enough to keep the task from starting.
struct TaskState {
    boost::asio::cancellation_signal signal;
    bool ended = false;
};

// Runs a task's body and marks it ended as its last step, inside the task: the completion comes later, and a
// cancellation emitted in between would reach a slot whose frame is already gone.
boost::asio::awaitable<void> runMarkingEnd(std::shared_ptr<const TaskBody> body, std::shared_ptr<TaskState> state) {
    // A destructor sets the flag, so it is set when the body throws or is cancelled as well as
    // when it returns.
    struct MarkEnded {
        TaskState& state;
        ~MarkEnded() { state.ended = true; }
    } mark{*state};
    // The coroutine's own frame holds `body`, which keeps the closure alive for as long as the
    // awaited work may use it.
    co_await body->start();
}

} // namespace hosting

using hosting::TaskState;
using hosting::Tracker;

// The whole state of a host. It makes no thread checks itself: the public methods check for the
// main queue and then call in here, and posted work comes back on that same queue.
struct ViewHost::Impl {
    struct Record;

    // A component: its body's last output, and the part of the tree expanded from it (its region), which a
    // commit reuses whole, untouched, while nothing it was built from has changed.
    struct Instance {
        // Two trackers separate two costs. A change to something the body read evaluates the body
        // again; a change to something read while its output was expanded, such as a toggle's
        // bound value, expands the stored output again without a new evaluation. Both callbacks
        // hold `this`, so an instance must stay at its address, which the record's unique_ptr
        // ensures.
        Instance(Impl& host, Record& own)
            : tracker([this, &host] {
                  dirty = true;
                  host.needsExpanding(*this);
              }),
              expansion([this, &host] {
                  expansionDirty = true;
                  host.needsExpanding(*this);
              }),
              record(&own) {}
        // The last value given by the parent, kept to compare the next one with.
        std::shared_ptr<const ViewBox> view;
        // A copy, as the next commit compares its values and the body's context refers to it.
        EnvironmentValues environment;
        Tracker tracker;   // what the body read
        Tracker expansion; // what expanding its output read: bound values, presentations, readers' content
        bool dirty = true;
        // What the body returned, before expansion; the region can be built from it again without
        // calling the body.
        Node output;
        // Private state by key. It goes with the instance, and so with the record, when the
        // identity is no longer shown.
        std::map<std::string, std::shared_ptr<void>> slots;
        std::size_t evaluations = 0;

        // A plain pointer is enough: the map that holds the records does not move them when it
        // grows.
        Record* record;                   // its own node's
        Instance* parentRegion = nullptr; // the component whose region holds its node; null: the root's
        bool expansionDirty = true;
        bool pathDirty = false; // a region inside it must be expanded again
        bool live = false;      // expanded at every commit: it shows motion, a timeline or a presentation
        // The enabled and hit-testing values passed down when the region was last expanded. They
        // are baked into the records inside it, so a region built under other values cannot be
        // reused.
        bool builtEnabled = true;
        bool builtHits = true;
        std::size_t builtCommit = 0;  // the commit that last expanded its region
        std::size_t reusedCommit = 0; // the last commit that reused it whole
        // The key under which the index finds the region's top node at the next commit.
        Identity outputIdentity;
    };

    // The id is compared at each walk: the same id leaves the task alone, a different one replaces
    // it.
    struct RunningTask {
        AnyValue id;
        std::shared_ptr<TaskState> state;
    };

    // A view that left with a transition, shown until its animation is done.
    struct Leaving {
        // Everything needed to show the view without its record, which is erased in the commit
        // that begins its leaving.
        Identity identity;
        std::size_t index = 0;
        Node node;
        Duration since{};
        Animation animation;
        Transition transition;
    };

    // What input checks need to know about a shown view. Nodes that do not change their
    // environment share one object with their parent.
    struct Info {
        std::shared_ptr<const EnvironmentValues> environment;
        bool enabled = true;
        bool hitTesting = true;
    };

    // What the host remembers about an identity from one commit to the next. It is made when the
    // identity is first shown and erased once a commit finds it gone, so a view that comes back
    // later counts as new.
    struct Record {
        std::size_t seenCommit = 0; // the commit that last showed it
        Instance* owner = nullptr;  // whose region it sits in; null: the root's
        Info info;
        std::unique_ptr<Instance> instance; // of a component
        std::function<void()> onDisappear;
        std::function<void()> onDismiss; // of a presentation
        // Matched with the node's on-change modifiers by position, as are the animation values
        // below.
        std::vector<AnyValue> changeValues;
        std::vector<AnyValue> animationValues;
        std::optional<Animation> lastAnimation;
        Duration animatedAt{};
        AnyValue keyframeTrigger;
        Duration keyframeStart{};
        // Empty until the effect is first seen, which tells a first render from a change of
        // trigger.
        std::optional<AnyValue> symbolTrigger;
        int symbolPlays = 0;
        Duration symbolStart{};
        std::optional<RunningTask> task;
        std::optional<Transition> transition;
        std::optional<Animation> insertion;
        Duration insertedAt{};
        // Kept only for a view that may leave with a transition: where it sits, and what it showed.
        std::size_t index = 0; // among its siblings
        std::unique_ptr<const Node> expanded;
        Identity parent;
        std::optional<Animation> active; // the animation running for this view's changes in commit `activeCommit`
        std::size_t activeCommit = 0;
    };

    // Both pointers lead into things owned elsewhere, the shown trees and the records, so a commit
    // has to refresh the entry when a node moves and erase it when a record goes.
    struct Shown {
        const Node* node = nullptr;
        const Info* info = nullptr; // null for a leaving view
    };

    // Lies at the same position as its entry in `presentations`; the two lists must grow and be
    // cleared together.
    struct PresentationControl {
        Binding<bool> isPresented;
    };

    Impl(SerialQueue& mainQueue, const TaskQueue& taskQueue, Clock hostClock, Logger hostLogger,
         EnvironmentValues environment, Node rootNode)
        : queue(mainQueue), tasks(taskQueue), clock(std::move(hostClock)), logger(std::move(hostLogger)),
          rootEnvironment(std::make_shared<const EnvironmentValues>(std::move(environment))), root(std::move(rootNode)),
          walkTracker([this] { requestCommit(); }) {}

    ~Impl() {
        *alive = false;
        // Without this a running task would go on after the views it works for are gone.
        for (auto& [identity, record] : records) cancelTask(record);
    }

    SerialQueue& queue;
    const TaskQueue& tasks;
    Clock clock;
    Logger logger;
    std::shared_ptr<const EnvironmentValues> rootEnvironment;
    Node root;
    Tracker walkTracker;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    bool started = false;
    bool visible = true;
    // A commit is due. It starts out true because nothing has been built yet.
    bool dirty = true;
    bool commitPosted = false;
    bool noticePosted = false;
    // While this is set, a request is only noted in `dirty`; the commit looks at it once its
    // callbacks have run.
    bool committing = false;
    bool environmentChanged = false;
    // Counts finished commits, so the one under way is `commits + 1`. Marks stored in records and
    // instances use that number, which leaves zero to mean that it has not happened yet.
    std::size_t commits = 0;
    std::size_t evaluations = 0;

    // References to records are held across recursive inserts during the walk, so this must be a
    // map whose elements stay in place.
    std::unordered_map<Identity, Record> records;
    std::unordered_map<Identity, std::vector<Leaving>> leaving; // by parent
    std::unordered_map<Identity, Size> sizes;
    std::optional<Identity> focusedIdentity;

    Node tree;
    std::vector<ShownPresentation> presentations;
    std::vector<PresentationControl> presentationControls;
    std::unordered_map<Identity, Shown> index;
    mutable std::vector<Identity> order; // made when asked for
    mutable bool orderKnown = false;
    Cancellable motionTimer;
    std::function<void()> commitNotice;

    // Filled while a commit walks the tree.
    std::vector<std::function<void()>> changes;
    std::vector<std::function<void()>> appearances;
    std::vector<std::pair<Identity, ViewTaskRequest>> taskStarts;
    bool motionRunning = false;
    bool startedLeaving = false;
    // The hit-testing value at the current point of the walk; expand() narrows it on the way down
    // and puts it back on the way up.
    bool hitsNow = true;
    Instance* region = nullptr;       // whose region the walk is in
    bool live = false;                // whether that region shows anything that changes with time
    Record* expandedRecord = nullptr; // the record of the node `expand` returned last
    std::optional<Duration> nextMotionEnd;

    Duration now() const { return clock.now(); }
    // Without a date source the monotonic clock is given in seconds instead.
    double frameDate() const { return clock.date ? clock.date() : std::chrono::duration_cast<Seconds>(now()).count(); }

    void requestCommit() {
        // Noted even when nothing is posted: before start(), with a commit already in the queue,
        // or during a commit.
        dirty = true;
        if (!started || commitPosted || committing) return;
        commitPosted = true;
        // Posting instead of committing at once gathers changes: three values set by one button
        // action lead to one commit.
        queue.post([this, alive = std::weak_ptr<bool>(alive)] {
            auto token = alive.lock();
            if (!token || !*token) return;
            commitPosted = false;
            // A commitIfNeeded() in the meantime may have done the work already.
            if (dirty) commit();
        });
    }

    void announceCommit() {
        // Several commits before the queue gets this far share one notice.
        if (!commitNotice || noticePosted) return;
        noticePosted = true;
        queue.post([this, alive = std::weak_ptr<bool>(alive)] {
            auto token = alive.lock();
            if (!token || !*token) return;
            noticePosted = false;
            // A copy: the notice may replace itself.
            if (auto notice = commitNotice) notice();
        });
    }

    void noteMotionEnd(Duration end) {
        // An end that has passed needs no wake-up. Of those still ahead the earliest is kept: with
        // ends at 2 s and 5 s the timer fires at 2 s, and that commit's walk notes 5 s again.
        // Frames in between come from commitIfNeeded(), which commits while motion runs.
        if (end <= now()) return;
        motionRunning = true;
        live = true;
        if (!nextMotionEnd || end < *nextMotionEnd) nextMotionEnd = end;
    }

    // A region must be expanded at the next commit, and so must every region around it, to reach it.
    void needsExpanding(Instance& instance) {
        // Marks the regions around the instance, not the instance itself, whose own flag the
        // caller has set. Without the marks an outer region would be reused whole and the walk
        // would not get here.
        for (Instance* around = instance.parentRegion; around; around = around->parentRegion) around->pathDirty = true;
        requestCommit();
    }

    // Whether the commit under way has shown `identity`.
    bool isSeen(const Identity& identity) const {
        auto found = records.find(identity);
        return found != records.end() && found->second.seenCommit == commits + 1;
    }

    // Made in one piece: a commit names every node it expands.
    static Identity childIdentity(const Identity& parent, std::size_t index, const Node& child) {
        // The third child of p without an id is p/2:kind, and one with the id a/b is
        // p/#a%2Fb:kind. The hash sign keeps an id of 2 apart from position 2. As the kind is part
        // of the name, a child that changes kind in place becomes a new view, and one without an
        // id also does when its position shifts.
        const std::string_view kind =
            child.as<Component>() ? std::string_view(typeName(child.as<Component>()->view->type())) : kindName(child);
        Identity identity;
        // The extra room covers the separators and the digits of the index, so the string is
        // allocated once.
        identity.reserve(parent.size() + child.modifiers.id.size() + kind.size() + 24);
        identity += parent;
        if (!parent.empty()) identity += '/';
        if (child.modifiers.id.empty()) {
            char digits[24];
            identity.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
        } else {
            identity += '#';
            identity += escapedId(child.modifiers.id);
        }
        identity += ':';
        identity += kind;
        return identity;
    }

    // A task that has ended must not be signalled, since its slot may point to a frame that is
    // gone. Dropping the state also stops a task that is posted but not yet started.
    void cancelTask(Record& record) {
        if (record.task && !record.task->state->ended)
            record.task->state->signal.emit(boost::asio::cancellation_type::terminal);
        record.task.reset();
    }

    void startTask(const Identity& identity, const ViewTaskRequest& request) {
        auto found = records.find(identity);
        // The record is looked up again because callbacks have run since the walk asked for the
        // task.
        if (found == records.end() || !request.body) return;
        auto state = std::make_shared<TaskState>();
        found->second.task = RunningTask{request.id, state};
        // Boost.Asio runs a spawned task's first steps at once; posting the spawn lets the task this one
        // replaces see its cancellation first. A task cancelled before it starts (its state gone) never runs.
        auto executor = tasks.executor();
        boost::asio::post(executor, [executor, weak = std::weak_ptr<TaskState>(state), body = request.body,
                                     logger = logger, identity] {
            // Locking turns the weak reference into a strong one, which the coroutine and the
            // completion handler then share; the signal therefore outlives the operation bound to
            // its slot.
            auto running = weak.lock();
            if (!running) return;
            spawnTask(executor, hosting::runMarkingEnd(body, running),
                      boost::asio::bind_cancellation_slot(running->signal.slot(),
                                                          [running, logger, identity](std::exception_ptr failure) {
                                                              running->ended = true;
                                                              // Cancellation is how a view's task normally ends
                                                              // when the view goes, so it is not logged as a
                                                              // failure.
                                                              if (failure && !isCancellation(failure))
                                                                  logger.error("The task of " + identity + " failed");
                                                          }));
        });
    }

    // Expands `source`, shown at `identity`, into the node the host shows, noting what its lifecycle asks for.
    Node expand(const Node& source, const Identity& identity, std::shared_ptr<const EnvironmentValues> environment,
                bool enabled, const std::optional<Animation>& inherited) {
        // The environment is copied where this node changes it and is otherwise shared with the
        // parent.
        if (!source.modifiers.environment.empty() || (source.modifiers.disabled && environment->isEnabled)) {
            auto changed = std::make_shared<EnvironmentValues>(*environment);
            for (const auto& change : source.modifiers.environment) change(*changed);
            // Applied after the node's own changes, so `disabled` wins over a change that sets
            // isEnabled to true.
            if (source.modifiers.disabled) changed->isEnabled = false;
            environment = std::move(changed);
        }
        // The inherited flag takes part as well, so a node inside a disabled one stays disabled
        // for input even if it sets isEnabled back to true in its environment.
        enabled = enabled && !source.modifiers.disabled && environment->isEnabled;
        // The reference stays good while the walk below adds more records, and is used again after
        // the children are expanded.
        auto [entry, isNew] = records.try_emplace(identity);
        Record& record = entry->second;
        record.seenCommit = commits + 1;
        // The region the walk is in owns this record; isGone() later needs it to tell a view that
        // left from one inside a reused region.
        record.owner = region;
        // A view that takes no clicks passes them by for everything inside it too.
        bool outerHits = hitsNow;
        hitsNow = hitsNow && source.modifiers.allowsHitTesting;
        record.info = Info{environment, enabled, hitsNow};
        const Modifiers& m = source.modifiers;

        // Value changes: on-change calls and animations.
        for (std::size_t i = 0; i < m.onChange.size(); ++i) {
            const OnChange& change = m.onChange[i];
            // False on the first show, and also when the node has more modifiers than at the last
            // commit.
            bool had = i < record.changeValues.size();
            // The first call gets the current value as both old and new. Actions are collected
            // here and run after the commit, when the new tree can be queried; a change from 1 to
            // 3 then calls action(1, 3).
            if ((isNew || !had) && change.initial)
                changes.push_back([action = change.action, value = change.value] { action(value, value); });
            else if (had && !(record.changeValues[i] == change.value))
                changes.push_back([action = change.action, before = record.changeValues[i], after = change.value] {
                    action(before, after);
                });
        }
        record.changeValues.clear();
        for (const auto& change : m.onChange) record.changeValues.push_back(change.value);

        // Starts as the animation passed down and is replaced when a value watched here has
        // changed; of several changed ones the last in the list counts. The result is passed on to
        // the children.
        std::optional<Animation> active = inherited;
        for (std::size_t i = 0; i < m.animations.size(); ++i) {
            const ValueAnimation& a = m.animations[i];
            bool had = i < record.animationValues.size();
            if (had && !(record.animationValues[i] == a.value)) {
                record.lastAnimation = a.animation;
                record.animatedAt = now();
                active = a.animation;
            }
        }
        record.animationValues.clear();
        for (const auto& a : m.animations) record.animationValues.push_back(a.value);
        // Noted again at each walk until it has passed: a delay of 0.1 s and a duration of 0.3 s
        // end 0.4 s after the change.
        if (record.lastAnimation)
            noteMotionEnd(record.animatedAt + std::chrono::duration_cast<Duration>(Seconds(
                                                  record.lastAnimation->delay + record.lastAnimation->duration)));

        record.active = active;
        // Stored without the added one, unlike the other marks; startLeaving() compares it with
        // `commits` before that is raised.
        record.activeCommit = commits;

        // Lifecycle.
        record.onDisappear = m.onDisappear;
        if (isNew && m.onAppear) appearances.push_back(m.onAppear);
        if (m.task) {
            // A task that has ended keeps its entry, so it does not start over until its id
            // changes or the view appears anew.
            if (!record.task || !(record.task->id == m.task->id)) {
                cancelTask(record);
                taskStarts.emplace_back(identity, *m.task);
            }
        } else {
            // The modifier is gone from the node, so whatever it started is cancelled.
            cancelTask(record);
        }

        // Transitions: a view that comes while an animation runs enters with its transition.
        record.transition = m.transition;
        // The animation may be the view's inherited one. Nothing enters with a transition in the
        // first commit, where everything is new.
        if (isNew && m.transition && active && commits > 0) {
            record.insertion = active;
            record.insertedAt = now();
        }
        if (record.insertion) {
            Duration end = record.insertedAt + std::chrono::duration_cast<Duration>(
                                                   Seconds(record.insertion->delay + record.insertion->duration));
            // Once cleared, transition() reports the view as fully in.
            if (end <= now()) record.insertion.reset();
            else noteMotionEnd(end);
        }

        // Children are left out here and filled in below from the expanded ones.
        Node out{source.content, source.modifiers, {}, identity};
        // Presentations are shown in a list of their own, not in the node; the loop near the end
        // still reads them from the source.
        out.modifiers.presentations.clear();
        if (m.symbolEffect) playSymbolEffect(record, *out.modifiers.symbolEffect);
        else record.symbolTrigger.reset();
        // Has to run inside the tracked walk, and on the copy, because that is the node the host
        // shows.
        snapshotValue(out);
        expandLayers(out, identity, environment, enabled, active);

        if (auto* component = source.as<Component>()) {
            out.children.push_back(expandComponent(*component, identity, record, environment, enabled, active));
        } else if (auto* reader = source.as<GeometryReader>()) {
            // Before a size has been reported this is a default Size; reportSize() has the content
            // built again with the real one.
            Node content = reader->content(sizes[identity]);
            out.children.push_back(expand(content, childIdentity(identity, 0, content), environment, enabled, active));
        } else if (auto* keyframes = source.as<Keyframes>()) {
            const KeyframeTimeline& timeline = keyframes->timeline;
            // The clock of the keyframes starts at the first show and again at a change of
            // trigger, so the content gets the seconds since then.
            if (isNew || !(record.keyframeTrigger == timeline.trigger)) {
                record.keyframeTrigger = timeline.trigger;
                record.keyframeStart = now();
            }
            noteMotionEnd(record.keyframeStart + std::chrono::duration_cast<Duration>(Seconds(timeline.duration)));
            Node content = timeline.content(std::chrono::duration_cast<Seconds>(now() - record.keyframeStart));
            out.children.push_back(expand(content, childIdentity(identity, 0, content), environment, enabled, active));
        } else if (auto* timeline = source.as<AnimationTimeline>()) {
            // Its content depends on the time itself, so the region around it must not be reused.
            live = true;
            // The next frame is asked for as the end of a short motion. At least one millisecond
            // keeps it in the future when the frame interval is zero, as an end at the present
            // time would be ignored.
            if (visible) noteMotionEnd(now() + std::max(clock.frameInterval, Duration(std::chrono::milliseconds(1))));
            Node content = timeline->content ? timeline->content(frameDate()) : empty();
            out.children.push_back(expand(content, childIdentity(identity, 0, content), environment, enabled, active));
        } else {
            if (auto* c = out.as<Canvas>()) {
                // A reported size comes first, then a frame that gives both width and height, then
                // a default Size.
                Size size = sizes.contains(identity) ? sizes[identity] : Size{};
                if (!sizes.contains(identity) && m.frame && m.frame->width && m.frame->height)
                    size = {*m.frame->width, *m.frame->height};
                GraphicsContext context(size);
                if (c->draw) c->draw(context, size);
                // Drawing happens once in the walk, and the recorded list is what the node carries
                // from then on.
                c->recorded = std::make_shared<const DisplayList>(context.take());
            }
            expandChildren(source.children, out, identity, environment, enabled, active);
        }

        // Put back before the presentations are expanded, so a node that takes no clicks does not
        // pass that on to what it presents.
        hitsNow = outerHits;
        for (std::size_t k = 0; k < m.presentations.size(); ++k)
            expandPresentation(m.presentations[k], k, identity, environment);
        // Set last, since the nodes expanded below have overwritten it; expandChildren() reads it
        // right after the call.
        expandedRecord = &record;
        return out;
    }

    // A change of the trigger after the first render plays the effect once more.
    void playSymbolEffect(Record& record, SymbolEffectTrigger& effect) {
        // The first trigger is merely remembered. With triggers 1, 1, 2 the effect plays once, at
        // the third render.
        if (record.symbolTrigger && !(*record.symbolTrigger == effect.trigger)) {
            ++record.symbolPlays;
            record.symbolStart = now();
        }
        record.symbolTrigger = effect.trigger;
        effect.plays = record.symbolPlays;
        const Duration end =
            record.symbolStart + std::chrono::duration_cast<Duration>(Seconds(duration(effect.effect)));
        // The count is tested as well, because the default start time could otherwise pass for a
        // running effect shortly after the clock's zero.
        effect.playing = record.symbolPlays > 0 && now() < end;
        if (effect.playing) noteMotionEnd(end);
    }

    // Reads a control's bound value while the walk is tracked, so a change to it commits again.
    static void snapshotValue(Node& node) {
        // The `shown` copies are what queries and dumps can read without touching the binding. A
        // picker or list without a selection closure shows nothing selected.
        if (auto* t = node.as<Toggle>()) t->shown = t->isOn.get();
        else if (auto* p = node.as<Picker>()) p->shown = p->selection ? p->selection() : std::string();
        else if (auto* f = node.as<TextField>()) f->shown = f->text.get();
        else if (auto* s = node.as<Stepper>()) s->shown = s->value.get();
        else if (auto* m = node.as<TimePicker>()) m->shown = m->minutes.get();
        else if (auto* l = node.as<List>()) l->shown = l->selection ? l->selection() : std::nullopt;
    }

    // Layers are expanded in place inside the copied modifiers and named after their layer, as in
    // p/background:kind. Masks are expanded like the rest, but are neither indexed nor listed in
    // the order.
    void expandLayers(Node& out, const Identity& identity, const std::shared_ptr<const EnvironmentValues>& environment,
                      bool enabled, const std::optional<Animation>& active) {
        auto expandLayer = [&](std::vector<Node>& content, const char* name) {
            for (auto& node : content)
                node = expand(node, identity + "/" + name + ":" + kindName(node), environment, enabled, active);
        };
        if (out.modifiers.background) expandLayer(out.modifiers.background->content, "background");
        if (out.modifiers.overlay) expandLayer(out.modifiers.overlay->content, "overlay");
        expandLayer(out.modifiers.mask, "mask");
    }

    void expandChildren(const std::vector<Node>& children, Node& out, const Identity& identity,
                        const std::shared_ptr<const EnvironmentValues>& environment, bool enabled,
                        const std::optional<Animation>& active) {
        // The first test saves a lookup for each parent in the common case where nothing is
        // leaving.
        const auto found = leaving.empty() ? leaving.end() : leaving.find(identity);
        std::vector<Identity> shownNow; // only while some of the children are leaving
        out.children.reserve(children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            Identity childId = childIdentity(identity, i, children[i]);
            out.children.push_back(expand(children[i], childId, environment, enabled, active));
            Record& record = *expandedRecord;
            if (record.transition) {
                record.parent = identity;
                record.index = i;
                // A copy of the expanded child is kept while it has a transition, because at the
                // commit that removes it the source no longer contains it.
                record.expanded = std::make_unique<const Node>(out.children.back());
            } else {
                record.expanded.reset();
            }
            if (found != leaving.end()) shownNow.push_back(std::move(childId));
        }
        // Views that came back while still leaving are shown again at once.
        if (found == leaving.end()) return;
        auto& gone = found->second;
        // What remains after this is still in motion and no longer part of the source. A child
        // that came back is already among the expanded ones and would be shown twice.
        std::erase_if(gone, [&](const Leaving& l) {
            return std::find(shownNow.begin(), shownNow.end(), l.identity) != shownNow.end() ||
                   l.animation.isComplete(std::chrono::duration_cast<Seconds>(now() - l.since));
        });
        for (const Leaving& l : gone) {
            noteMotionEnd(l.since +
                          std::chrono::duration_cast<Duration>(Seconds(l.animation.delay + l.animation.duration)));
            // The old position is limited to the children there are now: a view that was at 4 goes
            // to the end when two are left.
            std::size_t at = std::min(l.index, out.children.size());
            out.children.insert(out.children.begin() + std::ptrdiff_t(at), l.node);
        }
    }

    Node expandComponent(const Component& component, const Identity& identity, Record& record,
                         std::shared_ptr<const EnvironmentValues> environment, bool enabled,
                         const std::optional<Animation>& active) {
        if (!record.instance) record.instance = std::make_unique<Instance>(*this, record);
        Instance& instance = *record.instance;
        // Set again at each walk, as needsExpanding() follows this chain upwards.
        instance.parentRegion = region;
        // Any of these calls the body: a tracked read changed, the root environment was replaced,
        // it is the first time, the parent gave an unequal value, or the environment values here
        // differ.
        bool evaluate = instance.dirty || environmentChanged || !instance.view ||
                        !instance.view->equals(*component.view) || !instance.environment.sameValues(*environment);
        // Reuse needs everything the region was built from to be unchanged, including regions
        // inside it, and nothing in it that moves with time. If the old node cannot be found, the
        // stored output is expanded again.
        if (!evaluate && !instance.expansionDirty && !instance.pathDirty && !instance.live &&
            instance.builtEnabled == enabled && instance.builtHits == hitsNow)
            if (Node* kept = shownBefore(instance.outputIdentity)) {
                instance.reusedCommit = commits + 1;
                // Moving the node leaves its descendants where they are in memory, since a moved
                // vector keeps its elements in place. The index entries for them therefore stay
                // good.
                return std::move(*kept);
            }
        if (evaluate) {
            instance.view = component.view;
            // Stored before the body runs, because the context given to the body refers to this
            // copy and not to the walk's.
            instance.environment = *environment;
            // Cleared before the evaluation, so that a change reported during it is not lost.
            instance.dirty = false;
            instance.tracker.run([&] {
                ViewContext context(instance.environment, instance.slots);
                instance.output = instance.view->body(context);
            });
            ++instance.evaluations;
            ++evaluations;
        }
        // From here on, records belong to this region and `live` speaks for it alone; both are put
        // back below.
        Instance* outerRegion = std::exchange(region, &instance);
        const bool outerLive = std::exchange(live, false);
        Node expanded;
        instance.expansion.run([&] {
            expanded = expand(instance.output, childIdentity(identity, 0, instance.output), std::move(environment),
                              enabled, active);
        });
        // The top node's identity can change with the kind or id of the output, so it is taken
        // anew.
        instance.outputIdentity = expanded.identity;
        instance.live = live;
        instance.expansionDirty = instance.pathDirty = false;
        instance.builtEnabled = enabled;
        instance.builtHits = hitsNow;
        instance.builtCommit = commits + 1;
        region = outerRegion;
        // Liveness spreads outwards: if the outer region were reused whole, the moving one inside
        // it would stand still.
        live = outerLive || instance.live;
        return expanded;
    }

    // The node the last commit showed at `identity`, which the commit under way may take over whole: the trees
    // it showed are kept until this one is built, and the index still points into them.
    Node* shownBefore(const Identity& identity) {
        auto found = index.find(identity);
        return found == index.end() ? nullptr : const_cast<Node*>(found->second.node);
    }

    void expandPresentation(const Presentation& presentation, std::size_t k, const Identity& anchor,
                            const std::shared_ptr<const EnvironmentValues>& environment) {
        // The read is tracked even when it gives false, so turning the value on leads to a commit.
        if (!presentation.isPresented.get()) return;
        // The shown presentations are made afresh at each commit, so the region that shows one is too.
        live = true;
        // The at sign keeps presentations apart from children, as in p/@0:kind. Since the anchor
        // is the prefix, isUnder() also finds a popover opened from a sheet to be inside that
        // sheet.
        Identity identity = anchor + "/@" + std::to_string(k) + ":" + [&] {
            Node probe{PresentedView{presentation.kind}};
            return std::string(kindName(probe));
        }();
        auto presented = std::make_shared<EnvironmentValues>(*environment);
        // A presentation works even when the view it hangs on is disabled.
        presented->isEnabled = true;
        presented->dismiss = [binding = presentation.isPresented] { binding.set(false); };
        Record& record = records[identity];
        record.seenCommit = commits + 1;
        record.owner = region;
        record.info = Info{presented, true, true};
        record.onDismiss = presentation.onDismiss;

        // A position and not a reference, because content with a presentation of its own adds to
        // the list and may move its elements. The outer one is added first, so the last entry is
        // the topmost.
        std::size_t slot = presentations.size();
        presentations.push_back(
            ShownPresentation{anchor, identity, presentation.kind,
                              Node{PresentedView{presentation.kind, presentation.title, presentation.message}}});
        presentationControls.push_back(PresentationControl{presentation.isPresented});
        Node content = presentation.content ? presentation.content() : empty();
        // No animation is passed in: one running at the anchor does not carry over to what it
        // presents.
        Node expanded = expand(content, childIdentity(identity, 0, content), presented, true, std::nullopt);
        presentations[slot].node.identity = identity;
        presentations[slot].node.children.push_back(std::move(expanded));
    }

    void commit() {
        committing = true;
        // Cleared before the walk, so a request made while it runs leaves the flag set for the
        // check at the end.
        dirty = false;
        changes.clear();
        appearances.clear();
        taskStarts.clear();
        presentationControls.clear();
        motionRunning = false;
        nextMotionEnd.reset();
        orderKnown = false;
        const bool wasLeaving = !leaving.empty();

        // The regions this commit reuses are taken over from the last tree, which lives until the index no
        // longer points into it.
        Node shownTree = std::move(tree);
        std::vector<ShownPresentation> shownPresentations = std::move(presentations);
        presentations.clear();
        region = nullptr;
        live = false;
        walkTracker.run([&] {
            // The root has no parent, so its identity begins without a slash, as in 0:kind.
            Identity rootIdentity = childIdentity({}, 0, root);
            tree = expand(root, rootIdentity, rootEnvironment, true, std::nullopt);
        });
        environmentChanged = false;

        // Entries go when their views are done or when the walk did not reach the parent any more.
        std::erase_if(leaving, [&](const auto& entry) { return entry.second.empty() || !isSeen(entry.first); });
        std::vector<std::function<void()>> disappearances;
        // Collected before anything is erased: isGone() follows owner pointers into other records,
        // which an early erase would leave dangling.
        std::vector<decltype(records)::iterator> gone;
        for (auto it = records.begin(); it != records.end(); ++it)
            if (isGone(it->second)) gone.push_back(it);
        for (auto it : gone) {
            Record& record = it->second;
            // Copied out, as the record is erased before the calls are made.
            if (record.onDisappear) disappearances.push_back(record.onDisappear);
            if (record.onDismiss) disappearances.push_back(record.onDismiss);
            cancelTask(record);
            // Uses the node saved in the record, so it must come before the erase.
            startLeaving(it->first, record);
            // The entry points to the record's info and has to go with it.
            index.erase(it->first);
            records.erase(it);
        }
        if (wasLeaving || startedLeaving) {
            // Views that leave come and go outside the regions' records: the index is built whole.
            buildIndex();
            if (startedLeaving) {
                // Inserting moved the parents' children, so the index is built again.
                showNewlyLeaving();
                buildIndex();
                startedLeaving = false;
            }
        } else {
            // Without leaving views it is enough to visit what was expanded; the entries of reused
            // regions remain as they are.
            index.reserve(records.size());
            indexExpanded(tree);
            for (const auto& p : presentations) indexExpanded(p.node);
        }
        // Focus does not wait for a view to come back under the same identity.
        if (focusedIdentity && !index.contains(*focusedIdentity)) focusedIdentity.reset();
        // Raised after the last comparison with `commits + 1`; any earlier and the marks made in
        // this walk would no longer match.
        ++commits;
        committing = false;

        // No one sees a hidden scene move, so its motion wakes no one: it is drawn as it stands when shown again.
        if (nextMotionEnd && visible)
            motionTimer = queue.postAfter(*nextMotionEnd - now(), [this, alive = std::weak_ptr<bool>(alive)] {
                auto token = alive.lock();
                if (token && *token) requestCommit();
            });
        else motionTimer.cancel();

        // The tree and index are complete by now, so the callbacks may query the host. Goodbyes
        // come first, then changes, appearances and new tasks; what they change leads to a further
        // commit.
        for (auto& call : disappearances) call();
        for (auto& call : changes) call();
        for (auto& call : appearances) call();
        for (auto& [identity, request] : taskStarts) startTask(identity, request);
        // Posted after any commit these calls asked for, so one notice covers both.
        if (dirty) requestCommit();
        announceCommit();
    }

    // Whether a record this commit did not show is gone: it is unless it sits in a region reused whole.
    bool isGone(const Record& record) const {
        // Suppose a text sits in region B, inside region A. If A is reused whole, neither the text
        // nor B is seen; the climb passes B, finds A seen but not built, and keeps the text. If B
        // was built in this commit without the text, the first step already says it is gone.
        if (record.seenCommit == commits + 1) return false;
        for (const Instance* owner = record.owner; owner; owner = owner->record->owner) {
            if (owner->builtCommit == commits + 1) return true; // its region was expanded again without it
            if (owner->record->seenCommit == commits + 1) return false;
        }
        return true; // the root's region is expanded at every commit
    }

    // Points the index at the nodes this commit expanded; a region reused whole keeps its entries, but for its
    // root's, which moved.
    void indexExpanded(const Node& node) {
        auto record = records.find(node.identity);
        const Info* info = record == records.end() ? nullptr : &record->second.info;
        index.insert_or_assign(node.identity, Shown{&node, info});
        // A component's own layers belong to the region around it, which was expanded.
        if (node.modifiers.background)
            for (const auto& c : node.modifiers.background->content) indexExpanded(c);
        if (node.modifiers.overlay)
            for (const auto& c : node.modifiers.overlay->content) indexExpanded(c);
        // For a reused component the descent stops here. Its one child is the moved top node,
        // whose entry gets the new address; the entries below it still hold.
        if (info && record->second.instance && record->second.instance->reusedCommit == commits + 1) {
            const Node& output = node.children.front();
            index.at(output.identity).node = &output;
            return;
        }
        for (const auto& child : node.children) indexExpanded(child);
    }

    // A view that leaves while its parent stays and an animation of the parent's runs keeps its place until
    // the animation is done.
    void startLeaving(const Identity& identity, const Record& gone) {
        // All three are needed: a transition to play, a saved node to show, and a parent that this
        // commit walked.
        if (!gone.transition || !gone.expanded || !isSeen(gone.parent)) return;
        auto parent = records.find(gone.parent);
        // Only a change made under an animation plays the removal.
        if (parent == records.end() || !parent->second.active || parent->second.activeCommit != commits) return;
        const Animation& animation = *parent->second.active;
        // The node and the transition are copied, since the caller erases the record next.
        leaving[gone.parent].push_back(
            Leaving{identity, gone.index, *gone.expanded, now(), animation, *gone.transition});
        startedLeaving = true;
    }

    // Puts the views that began to leave in this commit back at their old places in the tree.
    void showNewlyLeaving() {
        for (auto& [parent, gone] : leaving) {
            auto shown = index.find(parent);
            if (shown == index.end()) continue;
            // The nodes belong to this host and are not const themselves; the index merely hands
            // them out as const.
            auto& children = const_cast<Node*>(shown->second.node)->children;
            for (const Leaving& l : gone) {
                // Views that began to leave in earlier commits were put in during the walk.
                bool present = std::any_of(children.begin(), children.end(),
                                           [&](const Node& c) { return c.identity == l.identity; });
                if (present) continue;
                children.insert(children.begin() + std::ptrdiff_t(std::min(l.index, children.size())), l.node);
                noteMotionEnd(l.since +
                              std::chrono::duration_cast<Duration>(Seconds(l.animation.delay + l.animation.duration)));
                // The walk is over, so the `live` flag set by noteMotionEnd() reaches no region
                // any more; the owner is marked directly.
                if (auto record = records.find(parent); record != records.end()) expandAgain(record->second.owner);
            }
        }
    }

    // The region keeps being expanded at every commit until its motion is done.
    void expandAgain(Instance* owner) {
        // No owner means the root's region, which is expanded at each commit anyway.
        if (!owner) return;
        owner->live = true;
        for (Instance* around = owner->parentRegion; around; around = around->parentRegion) around->pathDirty = true;
    }

    void buildIndex() {
        index.clear();
        auto visit = [&](auto& self, const Node& node, bool isLeaving) -> void {
            auto record = records.find(node.identity);
            // Passed on to everything inside a leaving view, which gets no info and so refuses
            // input, although it can still be found.
            bool gone = isLeaving || record == records.end();
            if (!node.identity.empty()) index[node.identity] = Shown{&node, gone ? nullptr : &record->second.info};
            if (node.modifiers.background)
                for (const auto& c : node.modifiers.background->content) self(self, c, gone);
            if (node.modifiers.overlay)
                for (const auto& c : node.modifiers.overlay->content) self(self, c, gone);
            for (const auto& child : node.children) self(self, child, gone);
        };
        visit(visit, tree, false);
        for (const auto& p : presentations) visit(visit, p.node, false);
    }

    // Every shown identity in tree order, presentations after the tree.
    const std::vector<Identity>& shownOrder() const {
        // A commit clears the flag; calls between two commits share one list.
        if (orderKnown) return order;
        order.clear();
        auto visit = [&](auto& self, const Node& node) -> void {
            if (!node.identity.empty()) order.push_back(node.identity);
            if (node.modifiers.background)
                for (const auto& c : node.modifiers.background->content) self(self, c);
            if (node.modifiers.overlay)
                for (const auto& c : node.modifiers.overlay->content) self(self, c);
            for (const auto& child : node.children) self(self, child);
        };
        visit(visit, tree);
        for (const auto& p : presentations) visit(visit, p.node);
        orderKnown = true;
        return order;
    }

    const Node* findShown(const Identity& identity) const {
        auto found = index.find(identity);
        return found == index.end() ? nullptr : found->second.node;
    }

    std::optional<std::size_t> topmostModal() const {
        // Counts down from the last entry, where the topmost presentation is, and stops cleanly
        // when the list is empty.
        for (std::size_t i = presentations.size(); i-- > 0;)
            if (isModal(presentations[i].kind)) return i;
        return std::nullopt;
    }

    // The first reason that applies is given, in this order: not shown, disabled, letting clicks
    // by, behind a modal. `forHit` is false for input from the keyboard, which does not care about
    // clicks.
    std::expected<void, InputError> accepts(const Identity& identity, bool forHit) const {
        auto found = index.find(identity);
        if (found == index.end() || !found->second.info) return std::unexpected(InputError::notShown);
        const Info& info = *found->second.info;
        if (!info.enabled) return std::unexpected(InputError::disabled);
        if (forHit && !info.hitTesting) return std::unexpected(InputError::passesClicksBy);
        // Content opened from within the modal has the modal's identity as its prefix and is let
        // through.
        if (auto modal = topmostModal(); modal && !isUnder(identity, presentations[*modal].identity))
            return std::unexpected(InputError::blockedByPresentation);
        return {};
    }

    // The presentation of the alert or dialog that holds `identity`, if any.
    std::optional<std::size_t> dialogHolding(const Identity& identity) const {
        for (std::size_t i = presentations.size(); i-- > 0;)
            if ((presentations[i].kind == PresentationKind::alert ||
                 presentations[i].kind == PresentationKind::confirmationDialog) &&
                isUnder(identity, presentations[i].identity))
                return i;
        return std::nullopt;
    }

    // Controls come before a tap gesture: a toggle with a tap gesture flips and the gesture is not
    // called.
    std::expected<void, InputError> press(const Identity& identity) {
        if (auto ok = accepts(identity, true); !ok) return ok;
        const Node& node = *findShown(identity);
        if (auto* b = node.as<Button>()) {
            auto dialog = dialogHolding(identity);
            std::optional<Binding<bool>> closes;
            // Copied before the action runs, since the action could change which presentations
            // there are. The action runs first and the dialog closes after it.
            if (dialog) closes = presentationControls[*dialog].isPresented;
            if (b->action) b->action();
            if (closes) closes->set(false);
            return {};
        }
        if (auto* t = node.as<Toggle>()) {
            // Flips the value bound now, not the one shown, so two presses before a commit cancel
            // out.
            t->isOn.set(!t->isOn.get());
            return {};
        }
        if (auto* l = node.as<Link>()) {
            // The environment at the link decides how it opens, so a change made by a view around
            // it applies.
            const EnvironmentValues& environment = *index.at(identity).info->environment;
            if (environment.openURL) environment.openURL(l->url);
            return {};
        }
        if (node.modifiers.tapGesture && node.modifiers.tapGesture->action) {
            node.modifiers.tapGesture->action();
            return {};
        }
        return std::unexpected(InputError::wrongKind);
    }

    // The enabled node with `shortcut` in the topmost layer, if any.
    std::optional<Identity> shortcutTarget(KeyboardShortcut::Key key) const {
        // Only the topmost presentation is searched, a popover included; without one the whole
        // tree is.
        Identity layer = presentations.empty() ? Identity{} : presentations.back().identity;
        bool inDialog = !presentations.empty() && (presentations.back().kind == PresentationKind::alert ||
                                                   presentations.back().kind == PresentationKind::confirmationDialog);
        for (const Identity& identity : shownOrder()) {
            if (!layer.empty() && !isUnder(identity, layer)) continue;
            const Node& node = *index.at(identity).node;
            bool bound = node.modifiers.keyboardShortcut && node.modifiers.keyboardShortcut->key == key;
            // In an alert or confirmation dialog the cancel button answers Escape without a
            // shortcut of its own.
            if (!bound && inDialog && key == KeyboardShortcut::Key::escape)
                if (auto* b = node.as<Button>(); b && b->role == ButtonRole::cancel) bound = true;
            // A match that would refuse the press is passed over and the search goes on.
            if (bound && accepts(identity, true)) return identity;
        }
        return std::nullopt;
    }

    static bool takesReturnItself(const Node& node) {
        return node.as<Button>() || node.as<Link>() || node.as<Toggle>() || node.as<Menu>() || node.as<Picker>() ||
               node.as<Stepper>() || node.as<TimePicker>();
    }

    std::expected<void, InputError> key(Key pressed, const Identity& focus) {
        if (pressed == Key::escape) {
            // A view bound to Escape comes first; otherwise the topmost presentation is closed,
            // and without one the key is not handled.
            if (auto target = shortcutTarget(KeyboardShortcut::Key::escape)) return press(*target);
            if (presentations.empty()) return std::unexpected(InputError::notHandled);
            presentationControls.back().isPresented.set(false);
            return {};
        }
        if (const Node* focusedNode = focus.empty() ? nullptr : findShown(focus)) {
            // A focused button, link or other control takes Return itself: the default action must not run instead.
            if (takesReturnItself(*focusedNode)) return std::unexpected(InputError::notHandled);
            // A field without a submit action, or one that does not accept input, leaves Return to
            // the default action below.
            if (auto* field = focusedNode->as<TextField>(); field && field->onSubmit && accepts(focus, false)) {
                field->onSubmit();
                return {};
            }
        }
        if (auto target = shortcutTarget(KeyboardShortcut::Key::returnKey)) return press(*target);
        return std::unexpected(InputError::notHandled);
    }

    std::expected<void, InputError> focus(const Identity& identity) {
        if (auto ok = accepts(identity, true); !ok) return ok;
        const Node& node = *findShown(identity);
        // A view that is not a text field can take focus if it has a focus binding.
        if (!node.as<TextField>() && !node.modifiers.focused) return std::unexpected(InputError::wrongKind);
        // Focusing the same view again leaves the bindings alone.
        if (focusedIdentity == identity) return {};
        // The old view hears that it lost focus before the new one hears that it gained it, so two
        // bindings are not both true.
        if (focusedIdentity)
            if (const Node* before = findShown(*focusedIdentity); before && before->modifiers.focused)
                before->modifiers.focused->set(false);
        focusedIdentity = identity;
        if (node.modifiers.focused) node.modifiers.focused->set(true);
        return {};
    }

    template <class Kind, class F>
    std::expected<void, InputError> onControl(const Identity& identity, F&& apply) {
        // Availability is checked before the kind, so a disabled view of the wrong kind is
        // reported as disabled.
        if (auto ok = accepts(identity, true); !ok) return ok;
        auto* control = findShown(identity)->template as<Kind>();
        if (!control) return std::unexpected(InputError::wrongKind);
        return apply(*control);
    }
};

ViewHost::ViewHost(SerialQueue& mainQueue, const TaskQueue& tasks, Clock clock, Logger logger,
                   EnvironmentValues environment, Node root)
    : impl_(std::make_unique<Impl>(mainQueue, tasks, std::move(clock), std::move(logger), std::move(environment),
                                   std::move(root))) {}

// Defaulted here, where Impl is a complete type, as unique_ptr needs to delete it.
ViewHost::~ViewHost() = default;

// Commits before it returns, so the tree can be read straight away. Requests made before this call
// were noted but not posted.
void ViewHost::start() {
    mainQueueOnly_.check();
    impl_->started = true;
    impl_->commit();
}
void ViewHost::setRoot(Node root) {
    mainQueueOnly_.check();
    impl_->root = std::move(root);
    impl_->requestCommit();
}
void ViewHost::setEnvironment(EnvironmentValues environment) {
    mainQueueOnly_.check();
    impl_->rootEnvironment = std::make_shared<const EnvironmentValues>(std::move(environment));
    // Makes the next commit evaluate every component it walks, even those whose values are equal.
    impl_->environmentChanged = true;
    impl_->requestCommit();
}
void ViewHost::setVisible(bool visible) {
    mainQueueOnly_.check();
    if (impl_->visible == visible) return;
    impl_->visible = visible;
    // While hidden no timer was set for motion, so showing needs a commit to catch up and to set
    // it again.
    if (visible) impl_->requestCommit();
}
void ViewHost::commitIfNeeded() {
    mainQueueOnly_.check();
    // Meant for a caller that draws frames: running motion is enough for a commit, even when no
    // value changed. A posted commit that comes later finds nothing due and returns.
    if (impl_->started && (impl_->dirty || impl_->motionRunning)) impl_->commit();
}
void ViewHost::onCommit(std::function<void()> notice) {
    mainQueueOnly_.check();
    // Replaces the notice set before; an empty function turns notices off.
    impl_->commitNotice = std::move(notice);
}

const Node& ViewHost::tree() const {
    mainQueueOnly_.check();
    return impl_->tree;
}
const std::vector<ShownPresentation>& ViewHost::presentations() const {
    mainQueueOnly_.check();
    return impl_->presentations;
}
// The node stays valid until a later commit replaces or moves it, so callers should keep the
// identity instead.
const Node* ViewHost::find(const Identity& identity) const {
    mainQueueOnly_.check();
    return impl_->findShown(identity);
}
std::vector<Identity> ViewHost::identities() const {
    mainQueueOnly_.check();
    return impl_->shownOrder();
}
std::expected<void, InputError> ViewHost::accepts(const Identity& identity) const {
    mainQueueOnly_.check();
    return impl_->accepts(identity, false);
}
bool ViewHost::isEnabled(const Identity& identity) const {
    mainQueueOnly_.check();
    auto found = impl_->index.find(identity);
    // False for a view that is leaving. A presentation in front of the view does not count here,
    // unlike in accepts().
    return found != impl_->index.end() && found->second.info && found->second.info->enabled;
}
const EnvironmentValues* ViewHost::environment(const Identity& identity) const {
    mainQueueOnly_.check();
    auto found = impl_->index.find(identity);
    return found == impl_->index.end() || !found->second.info ? nullptr : found->second.info->environment.get();
}
Duration ViewHost::now() const {
    mainQueueOnly_.check();
    return impl_->now();
}

std::expected<void, InputError> ViewHost::press(const Identity& identity) {
    mainQueueOnly_.check();
    return impl_->press(identity);
}
std::expected<void, InputError> ViewHost::setText(const Identity& identity, std::string text) {
    mainQueueOnly_.check();
    return impl_->onControl<TextField>(identity, [&](const TextField& field) -> std::expected<void, InputError> {
        // Typing into a field focuses it first, and a refused focus leaves the text as it was.
        if (auto focused = impl_->focus(identity); !focused) return focused;
        field.text.set(std::move(text));
        return {};
    });
}
std::expected<void, InputError> ViewHost::type(const Identity& identity, const std::string& text) {
    mainQueueOnly_.check();
    const Node* node = find(identity);
    auto* field = node ? node->as<TextField>() : nullptr;
    // Adds to the text bound now: with "ab" in the field, typing "c" sets "abc". For a missing
    // view or another kind, setText() finds the reason to refuse.
    return setText(identity, field ? field->text.get() + text : text);
}
std::expected<void, InputError> ViewHost::focus(const Identity& identity) {
    mainQueueOnly_.check();
    return impl_->focus(identity);
}
std::expected<void, InputError> ViewHost::key(Key key) {
    mainQueueOnly_.check();
    return impl_->key(key, impl_->focusedIdentity.value_or(Identity{}));
}
std::expected<void, InputError> ViewHost::key(Key key, const Identity& focus) {
    mainQueueOnly_.check();
    // The given focus replaces the tracked one for this key alone and is not remembered.
    return impl_->key(key, focus);
}
std::expected<void, InputError> ViewHost::choose(const Identity& identity, const std::string& tag) {
    mainQueueOnly_.check();
    if (auto ok = impl_->accepts(identity, true); !ok) return ok;
    const Node& node = *find(identity);
    // Options are the direct children, matched by tag; a picker or list refuses a tag that none of
    // them carries.
    auto offered = std::any_of(node.children.begin(), node.children.end(),
                               [&](const Node& option) { return option.modifiers.tag == tag; });
    if (auto* p = node.as<Picker>()) {
        if (!offered) return std::unexpected(InputError::outOfRange);
        p->select(tag);
        return {};
    }
    if (auto* l = node.as<List>()) {
        if (!offered) return std::unexpected(InputError::outOfRange);
        l->select(tag);
        return {};
    }
    return std::unexpected(InputError::wrongKind);
}
std::expected<void, InputError> ViewHost::step(const Identity& identity, int steps) {
    mainQueueOnly_.check();
    return impl_->onControl<Stepper>(identity, [&](const Stepper& s) -> std::expected<void, InputError> {
        // Going past the end is not an error: from 9, three steps of 2 give 15, which a maximum of
        // 10 turns into 10. Negative steps count down.
        s.value.set(std::clamp(s.value.get() + s.step * steps, s.minimum, s.maximum));
        return {};
    });
}
std::expected<void, InputError> ViewHost::setMinutes(const Identity& identity, int minutes) {
    mainQueueOnly_.check();
    return impl_->onControl<TimePicker>(identity, [&](const TimePicker& t) -> std::expected<void, InputError> {
        if (minutes < t.minimum || minutes > t.maximum) return std::unexpected(InputError::outOfRange);
        // Rounds down to the interval after the range check: 607 with an interval of 15 becomes
        // 600. An interval of zero counts as 1, which avoids a division by zero.
        t.minutes.set(minutes - minutes % std::max(t.minuteInterval, 1));
        return {};
    });
}
std::expected<void, InputError> ViewHost::dragChanged(const Identity& identity, const DragValue& value) {
    mainQueueOnly_.check();
    if (auto ok = impl_->accepts(identity, true); !ok) return ok;
    const Node& node = *find(identity);
    if (!node.modifiers.dragGesture) return std::unexpected(InputError::wrongKind);
    const DragGesture& drag = *node.modifiers.dragGesture;
    // Movements shorter than the gesture's minimum distance do not start it.
    if (std::hypot(value.translation.x, value.translation.y) < drag.minimumDistance) return {};
    if (drag.onChanged) drag.onChanged(value);
    return {};
}
std::expected<void, InputError> ViewHost::dragEnded(const Identity& identity, const DragValue& value) {
    mainQueueOnly_.check();
    if (auto ok = impl_->accepts(identity, true); !ok) return ok;
    const Node& node = *find(identity);
    if (!node.modifiers.dragGesture) return std::unexpected(InputError::wrongKind);
    if (node.modifiers.dragGesture->onEnded) node.modifiers.dragGesture->onEnded(value);
    return {};
}
void ViewHost::reportSize(const Identity& identity, Size size) {
    mainQueueOnly_.check();
    auto& known = impl_->sizes[identity];
    // Needed to come to rest: a layout that reports the same size after each commit would
    // otherwise ask for another one without end.
    if (known == size) return;
    known = size;
    // The region that shows the node expands it again with the new size.
    if (auto record = impl_->records.find(identity); record != impl_->records.end() && record->second.owner) {
        // The body is not evaluated for a new size; its stored output is expanded again.
        record->second.owner->expansionDirty = true;
        impl_->needsExpanding(*record->second.owner);
    }
    impl_->requestCommit();
}
std::optional<Identity> ViewHost::focused() const {
    mainQueueOnly_.check();
    return impl_->focusedIdentity;
}

std::size_t ViewHost::evaluationCount() const {
    mainQueueOnly_.check();
    return impl_->evaluations;
}
std::size_t ViewHost::evaluationCount(const Identity& identity) const {
    mainQueueOnly_.check();
    auto found = impl_->records.find(identity);
    return found == impl_->records.end() || !found->second.instance ? 0 : found->second.instance->evaluations;
}
std::size_t ViewHost::commitCount() const {
    mainQueueOnly_.check();
    return impl_->commits;
}
std::size_t ViewHost::expandedCommit(const Identity& component) const {
    mainQueueOnly_.check();
    auto found = impl_->records.find(component);
    // Equals commitCount() if the component's region was expanded in the last commit, is lower if
    // it was reused, and is 0 for anything that is not a component.
    return found == impl_->records.end() || !found->second.instance ? 0 : found->second.instance->builtCommit;
}
std::size_t ViewHost::runningTaskCount() const {
    mainQueueOnly_.check();
    std::size_t count = 0;
    // A task counts from the moment it is recorded, so one whose start is still in the queue is
    // included.
    for (const auto& [identity, record] : impl_->records)
        if (record.task && !record.task->state->ended) ++count;
    return count;
}
std::optional<double> ViewHost::animationFraction(const Identity& identity) const {
    mainQueueOnly_.check();
    auto found = impl_->records.find(identity);
    // The last animation stays on record after it has finished, so a view that was animated once
    // keeps giving a fraction.
    if (found == impl_->records.end() || !found->second.lastAnimation) return std::nullopt;
    return found->second.lastAnimation->fraction(std::chrono::duration_cast<Seconds>(now() - found->second.animatedAt));
}
std::optional<TransitionProgress> ViewHost::transition(const Identity& identity) const {
    mainQueueOnly_.check();
    // Leaving views are looked up first, since their records are gone.
    for (const auto& [parent, gone] : impl_->leaving)
        for (const auto& l : gone)
            if (l.identity == identity) {
                double p = l.animation.fraction(std::chrono::duration_cast<Seconds>(now() - l.since));
                return TransitionProgress{true, p, l.transition.removing(p)};
            }
    auto found = impl_->records.find(identity);
    if (found == impl_->records.end() || !found->second.transition) return std::nullopt;
    const auto& record = found->second;
    // Without an insertion under way the view is fully in, which is a progress of 1.
    double p = record.insertion
                   ? record.insertion->fraction(std::chrono::duration_cast<Seconds>(now() - record.insertedAt))
                   : 1;
    return TransitionProgress{false, p, record.transition->inserting(p)};
}

} // namespace mirelund::platform::ui
