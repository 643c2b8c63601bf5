#pragma once

// The modifiers record of a node: every modifier a view can carry, each absent (or at its neutral value) until
// set. A renderer applies the layout and drawing ones from the inside out in one fixed order:
//
//     content → padding → frame / fixed size → background, overlay → clip, mask, shadow → opacity, offset, scale, rotation
//
// so `Node::padding(8).background(...)` pads inside the background. Applying a modifier that sits at or
// before one the node already carries in that order wraps the node in a group first, so a chain of modifiers
// always means what it reads as, in any order (`padding(4).background(x).padding(8)` is two nodes).
// Everything else (accessibility, help, gestures, lifecycle, presentations, environment) belongs to the node
// as a whole.

#include "Platform/Observation/Binding.h"
#include "Platform/Ui/Animation.h"
#include "Platform/Ui/AnyValue.h"
#include "Platform/Ui/Environment.h"
#include "Platform/Ui/Path.h"
#include "Platform/Ui/Style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform::ui {

struct Node;
struct TaskBody; // Platform/Ui/ViewTask.h: a coroutine factory, kept out of this header

struct Frame {
    std::optional<double> width, height;
    std::optional<double> minWidth, idealWidth, maxWidth;
    std::optional<double> minHeight, idealHeight, maxHeight;
    Alignment alignment;
    bool operator==(const Frame&) const = default;

    // Takes all the room offered, both ways, with the content placed by `alignment`.
    [[nodiscard]] static Frame filling(Alignment alignment = {}) {
        Frame frame;
        frame.maxWidth = kInfinity;
        frame.maxHeight = kInfinity;
        frame.alignment = alignment;
        return frame;
    }
};

struct FixedSize {
    bool horizontal = true;
    bool vertical = true;
    bool operator==(const FixedSize&) const = default;
};

// A background or an overlay: a style filling a shape (the node's bounds when no shape is given), or a view.
struct Layer {
    std::optional<ShapeStyle> style;
    std::optional<Shape> shape;
    std::vector<Node> content; // a view layer's one node
    Alignment alignment;
};

struct Shadow {
    Color color = Color::rgb(0, 0, 0, 0.33);
    double radius = 0;
    double x = 0;
    double y = 0;
    bool operator==(const Shadow&) const = default;
};

enum class KeyModifier : unsigned { command = 1, shift = 2, option = 4, control = 8 };

// A key bound to a control. Return and Escape are the default and cancel actions the host routes.
struct KeyboardShortcut {
    enum class Key { character, returnKey, escape };
    Key key = Key::character;
    std::string character;
    unsigned modifiers = static_cast<unsigned>(KeyModifier::command);

    [[nodiscard]] static KeyboardShortcut defaultAction() { return {Key::returnKey, {}, 0}; }
    [[nodiscard]] static KeyboardShortcut cancelAction() { return {Key::escape, {}, 0}; }
    bool operator==(const KeyboardShortcut&) const = default;
};

enum class AccessibilityTrait { button, selected, image, header, staticText, link, toggle, updatesFrequently };
// How an accessibility element treats the elements below it.
enum class AccessibilityChildren { contain, combine, ignore };

struct Accessibility {
    std::string label, hint, value, identifier;
    std::vector<AccessibilityTrait> addedTraits, removedTraits;
    bool hidden = false;
    std::optional<AccessibilityChildren> element; // set when the node forms one element
    std::optional<double> sortPriority;
    // A toggle's state on a button that stands for one choice of a row (a chip): pressed or not.
    std::optional<bool> pressed;
    // A question asked in place of other content: announced as an alert dialog, named by its first text and
    // described by the texts after it, and given focus on its safe choice while it stands.
    bool question = false;
    // A sentence that a screen reader says, politely, whenever it appears or changes; never while it stays.
    std::string announcement;
    bool operator==(const Accessibility&) const = default;
};

enum class CoordinateSpace { local, global };

// Where a drag stands, in the gesture's coordinate space; `translation` is the movement since it began.
struct DragValue {
    Point startLocation;
    Point location;
    Point translation;
    bool operator==(const DragValue&) const = default;
};

struct DragGesture {
    double minimumDistance = 10;
    CoordinateSpace coordinateSpace = CoordinateSpace::local;
    std::function<void(const DragValue&)> onChanged;
    std::function<void(const DragValue&)> onEnded;
};

struct TapGesture {
    int count = 1;
    std::function<void()> action;
};

enum class TaskPriority { background, utility, low, medium, userInitiated, high };

// A task the host starts when the node appears, cancels when it goes, and restarts when `id` changes.
struct ViewTaskRequest {
    AnyValue id;
    TaskPriority priority = TaskPriority::userInitiated;
    std::shared_ptr<const TaskBody> body;
};

// Calls `action(old, new)` when `value` differs from the last render's (and once on appearance if `initial`).
struct OnChange {
    AnyValue value;
    bool initial = false;
    std::function<void(const AnyValue& oldValue, const AnyValue& newValue)> action;
};

// Animates the node's changes with `animation` whenever `value` changes; no animation disables it.
struct ValueAnimation {
    std::optional<Animation> animation;
    AnyValue value;
};

// A keyframe timeline: whenever `trigger` changes, `content(elapsed)` is shown from elapsed 0 on.
struct KeyframeTimeline {
    AnyValue trigger;
    std::function<Node(Seconds elapsed)> content;
    double duration = 0; // seconds; the content holds its last state afterwards
};

// A one-shot effect on a symbol, played whenever `trigger` changes. The host fills `plays` (how many times it
// has been triggered while shown) and `playing` (whether the last play is still running) in the tree it shows.
struct SymbolEffectTrigger {
    SymbolEffect effect = SymbolEffect::bounce;
    AnyValue trigger;
    int plays = 0;
    bool playing = false;
};

enum class PresentationKind { sheet, alert, popover, confirmationDialog };

// A sheet, alert, popover or confirmation dialog, shown while `isPresented` reads true. Dismissing it (Escape,
// or the environment's `dismiss` inside it) sets `isPresented` false and then calls `onDismiss`.
struct Presentation {
    PresentationKind kind = PresentationKind::sheet;
    Binding<bool> isPresented{[] { return false; }, [](bool) {}};
    std::string title;             // alerts and dialogs
    std::string message;           // alerts and dialogs; empty for none
    std::function<Node()> content; // sheets and popovers: the presented view; alerts: the actions
    std::function<void()> onDismiss;
    Edge arrowEdge = Edge::bottom; // popovers
};

enum class ButtonStyle { automatic, plain, borderless, bordered, borderedProminent, link, accessoryBar };
enum class ToggleStyle { automatic, switchStyle, checkbox, button };
enum class PickerStyle { automatic, menu, segmented, radioGroup, inline_ };
enum class TextFieldStyle { automatic, plain, roundedBorder };
enum class LabelStyle { automatic, titleAndIcon, titleOnly, iconOnly };
enum class ProgressViewStyle { automatic, linear, circular };
enum class PointerStyle { automatic, link, columnResize, rowResize };

struct Modifiers {
    // Identity and tagging.
    std::string id;  // explicit identity among siblings; a new id is a new view
    std::string tag; // the value a picker option or list row stands for

    // Layout, in the order applied.
    std::optional<EdgeInsets> padding;
    std::optional<Frame> frame;
    std::optional<FixedSize> fixedSize;
    std::optional<double> layoutPriority;
    std::optional<Layer> background;
    std::optional<Layer> overlay;
    std::optional<Shape> clipShape;
    std::vector<Node> mask;
    std::optional<Shadow> shadow;
    std::optional<double> opacity;
    std::optional<Point> offset;
    std::optional<double> scale;
    std::optional<double> rotation; // radians, clockwise, about the centre

    // Text and controls.
    std::optional<Font> font;
    std::optional<ShapeStyle> foregroundStyle;
    std::optional<Color> tint;
    std::optional<int> lineLimit;
    bool lineLimitReservesSpace = false;
    std::optional<TextAlignment> multilineTextAlignment;
    std::optional<TruncationMode> truncationMode;
    std::optional<ButtonStyle> buttonStyle;
    std::optional<ToggleStyle> toggleStyle;
    std::optional<PickerStyle> pickerStyle;
    std::optional<TextFieldStyle> textFieldStyle;
    std::optional<LabelStyle> labelStyle;
    std::optional<ProgressViewStyle> progressViewStyle;

    // Interaction.
    bool disabled = false;
    std::string help;
    Accessibility accessibility;
    std::optional<KeyboardShortcut> keyboardShortcut;
    std::optional<Binding<bool>> focused;
    std::optional<Shape> contentShape;
    bool allowsHitTesting = true;
    std::optional<PointerStyle> pointerStyle;
    std::optional<DragGesture> dragGesture;
    std::optional<TapGesture> tapGesture;
    bool drawingGroup = false; // drawn offscreen as one layer

    // Lifecycle.
    std::function<void()> onAppear;
    std::function<void()> onDisappear;
    std::vector<OnChange> onChange;
    std::optional<ViewTaskRequest> task;

    // Motion.
    std::vector<ValueAnimation> animations;
    std::optional<Transition> transition;
    std::optional<ContentTransition> contentTransition;
    std::optional<SymbolEffectTrigger> symbolEffect;

    // Presentations attached here, and the environment changes for this node and below.
    std::vector<Presentation> presentations;
    std::vector<std::function<void(EnvironmentValues&)>> environment;
};

} // namespace mirelund::platform::ui
