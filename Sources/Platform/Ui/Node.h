#pragma once

// Views as values. A view is a `Node`: what it is (`content`, one of the kinds below), its modifiers record,
// and its children, built by pure functions of a view state. Nothing here draws or runs anything: the host
// (ViewHost.h) keeps the state behind a tree and the renderers turn it into pages.
//
//     Node row = hstack(VerticalAlignment::center, 8, {
//                    symbol("plus").accessibilityLabel("New list"),
//                    text("Lists").font(Font{TextStyle::headline}).lineLimit(1),
//                    spacer(),
//                    button("Delete list", [=] { send(Action::deleteTapped); })
//                        .help("Delete list").disabled(!state.canDelete),
//                })
//                .padding(EdgeInsets::symmetric(7, 2))
//                .background(Capsule{CornerStyle::continuous}, Color::named("accent").withOpacity(0.2));
//
// Identity: a node is the same view from one render to the next when it sits at the same place under the same
// parent (its index among its siblings) and carries the same explicit `id`; a node with an id is placed by
// the id alone, so rows keep their state as they move. A view shown only at times either carries an id or
// leaves `empty()` in its place while hidden, so that the siblings after it keep theirs. Private state, tasks and lifecycle calls follow that
// identity. Modifiers apply to an rvalue and return the modified node by value: `text("a").padding(4)`, or
// `row = std::move(row).help("…")` for a node kept in a variable.
//
// Controls take their values through `Binding`s and report through closures, which the host calls on the main
// queue. Children of controls are their labels: a button's or link's first child, a picker's options (each
// with a `tag`), a menu's items.

#include "Platform/Ui/ImageData.h"
#include "Platform/Ui/Modifiers.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mirelund::platform::ui {

class GraphicsContext; // Canvas.h
struct DisplayList;    // Canvas.h
class CustomLayout;    // Layout.h
class ViewBox;         // View.h

struct Empty {};
// A plain container: its children laid out as the parent lays out one child each (a group of views).
struct Group {};

struct Stack {
    enum class Kind { vertical, horizontal, depth };
    Kind kind = Kind::vertical;
    Alignment alignment;
    std::optional<double> spacing; // absent: the platform's default spacing
    bool lazy = false;
};

struct Text {
    std::string string;
};

// A system symbol by name (DesignSystem's catalogue), an image resource of the bundle, or a picture's bytes,
// which are always resized to fill the frame they are given.
struct Image {
    std::string systemName;
    std::string resource;
    bool resizable = false;
    ImageData data;
    ImageInterpolation interpolation = ImageInterpolation::automatic;
};

struct Label {
    std::string title;
    std::string systemImage;
};

struct ShapeView {
    Shape shape;
    std::optional<ShapeStyle> fill;
    std::optional<ShapeStyle> strokeColor;
    StrokeStyle stroke;
    bool strokeInside = false; // a stroke drawn within the edge (a border) rather than centred on it
};

enum class ButtonRole { none, cancel, destructive };

struct Button {
    std::function<void()> action;
    ButtonRole role = ButtonRole::none;
};

// Controls carry their bound value as it was when the host expanded them (`shown`), so that a renderer never
// reads a model; the host reads it while expanding and commits again when it changes.
struct Toggle {
    Binding<bool> isOn;
    bool shown = false;
};

// Options are the picker's children, each with its `tag`.
struct Picker {
    std::string title;
    std::function<std::string()> selection;
    std::function<void(const std::string& tag)> select;
    std::string shown;
};

struct TextField {
    std::string placeholder;
    Binding<std::string> text;
    std::function<void()> onSubmit; // Return in the field
    bool secure = false;
    std::string shown;
};

struct Stepper {
    std::string title;
    Binding<double> value;
    double step = 1;
    double minimum = -kInfinity;
    double maximum = kInfinity;
    double shown = 0;
};

// Hours and minutes, as minutes since midnight (or a length in minutes), within [minimum, maximum].
struct TimePicker {
    std::string title;
    Binding<int> minutes;
    int minimum = 0;
    int maximum = 24 * 60 - 1;
    int minuteInterval = 1;
    int shown = 0;
};

struct ScrollView {
    Axis axis = Axis::vertical;
    bool showsIndicators = true;
};

// Rows are the children; a row is selected by its `tag`.
struct List {
    std::function<std::optional<std::string>()> selection;
    std::function<void(std::optional<std::string>)> select;
    std::optional<std::string> shown;
};

struct GridItem {
    enum class Size { fixed, flexible, adaptive };
    Size size = Size::flexible;
    double length = 0; // fixed: the width; flexible, adaptive: the minimum
    double maximum = kInfinity;
    std::optional<double> spacing;
    bool operator==(const GridItem&) const = default;
};

struct Grid {
    std::vector<GridItem> columns;
    Alignment alignment;
    std::optional<double> spacing; // between rows
    bool lazy = false;
};

struct Spacer {
    std::optional<double> minLength;
};

struct Divider {};

struct ProgressView {
    std::optional<double> value; // absent: indeterminate
    double total = 1;
};

struct Link {
    std::string url;
};

struct Menu {
    std::string title;
};

// A titled group box; its children are the content.
struct GroupBox {
    std::string title;
};

// Drawn by `draw` into a display list whenever the host lays it out; the list is the host's record.
struct Canvas {
    std::function<void(GraphicsContext&, Size)> draw;
    bool opaque = false;
    std::shared_ptr<const DisplayList> recorded; // filled by the host
};

// Builds its content from the size it is offered (reported to the host by the renderer).
struct GeometryReader {
    std::function<Node(Size)> content;
};

// Children placed by an algorithm of the application's (Layout.h).
struct CustomLayoutView {
    std::shared_ptr<const CustomLayout> layout;
};

// Content shown at the time elapsed since `trigger` last changed.
struct Keyframes {
    KeyframeTimeline timeline;
};

// Content drawn anew for every display frame while it is shown, from the frame's date in seconds since
// 2001-01-01 00:00:00 UTC; the host asks for the next frame one `ViewHost::Clock::frameInterval` later.
struct AnimationTimeline {
    std::function<Node(double date)> content;
};

// A component: a view type of the application with its own view state, expanded by the host (View.h).
struct Component {
    std::shared_ptr<const ViewBox> view;
};

// A presentation as the host shows it in the expanded tree; its children are its content.
struct PresentedView {
    PresentationKind kind = PresentationKind::sheet;
    std::string title;
    std::string message;
};

using Content =
    std::variant<Empty, Group, Stack, Text, Image, Label, ShapeView, Button, Toggle, Picker, TextField, Stepper,
                 TimePicker, ScrollView, List, Grid, Spacer, Divider, ProgressView, Link, Menu, GroupBox, Canvas,
                 GeometryReader, CustomLayoutView, Keyframes, Component, PresentedView, AnimationTimeline>;

struct Node {
    Content content;
    Modifiers modifiers;
    std::vector<Node> children;
    // Where the node sits, set by the host in the tree it shows (ViewHost.h); empty in trees that views build.
    std::string identity;

    // Layout (see Modifiers.h for the order they apply in).
    Node padding(double all = 16) && { return std::move(*this).padding(EdgeInsets::all(all)); }
    Node padding(EdgeInsets insets) &&;
    Node frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) &&;
    Node frame(Frame frame) &&;
    Node fixedSize(bool horizontal = true, bool vertical = true) &&;
    Node layoutPriority(double priority) &&;
    Node background(ShapeStyle style) &&;
    Node background(Shape shape, ShapeStyle style) &&;
    Node background(Node content, Alignment alignment = {}) &&;
    Node overlay(Node content, Alignment alignment = {}) &&;
    Node overlay(Shape shape, ShapeStyle style) &&;
    Node clipShape(Shape shape) &&;
    Node mask(Node content) &&;
    Node shadow(Shadow shadow) &&;
    Node opacity(double value) &&;
    Node offset(double x, double y) &&;
    Node scaleEffect(double scale) &&;
    Node rotationEffect(double radians) &&;

    // Shapes.
    Node fill(ShapeStyle style) &&;
    Node stroke(ShapeStyle style, StrokeStyle stroke = {}) &&;
    Node strokeBorder(ShapeStyle style, double lineWidth = 1) &&;

    // Text and controls.
    Node font(Font font) &&;
    Node fontWeight(FontWeight weight) &&;
    Node monospacedDigit() &&;
    Node foregroundStyle(ShapeStyle style) &&;
    Node tint(Color color) &&;
    Node lineLimit(std::optional<int> lines, bool reservesSpace = false) &&;
    Node multilineTextAlignment(TextAlignment alignment) &&;
    Node truncationMode(TruncationMode mode) &&;
    Node buttonStyle(ButtonStyle style) &&;
    Node toggleStyle(ToggleStyle style) &&;
    Node pickerStyle(PickerStyle style) &&;
    Node textFieldStyle(TextFieldStyle style) &&;
    Node labelStyle(LabelStyle style) &&;
    Node progressViewStyle(ProgressViewStyle style) &&;
    Node controlSize(ControlSize size) &&;

    // Interaction.
    Node disabled(bool isDisabled) &&;
    Node help(std::string text) &&;
    Node accessibilityLabel(std::string label) &&;
    Node accessibilityHint(std::string hint) &&;
    Node accessibilityValue(std::string value) &&;
    Node accessibilityIdentifier(std::string identifier) &&;
    Node accessibilityAddTraits(AccessibilityTrait trait) &&;
    Node accessibilityRemoveTraits(AccessibilityTrait trait) &&;
    Node accessibilityHidden(bool hidden = true) &&;
    Node accessibilityElement(AccessibilityChildren children) &&;
    Node accessibilitySortPriority(double priority) &&;
    Node accessibilityPressed(bool pressed) &&;
    Node accessibilityQuestion() &&;
    Node accessibilityAnnouncement(std::string sentence) &&;
    Node keyboardShortcut(KeyboardShortcut shortcut) &&;
    Node focused(Binding<bool> isFocused) &&;
    Node contentShape(Shape shape) &&;
    Node allowsHitTesting(bool allows) &&;
    Node pointerStyle(PointerStyle style) &&;
    Node gesture(DragGesture drag) &&;
    Node onTapGesture(std::function<void()> action, int count = 1) &&;
    Node drawingGroup() &&;

    // Identity.
    Node id(std::string identifier) &&;
    Node tag(std::string value) &&;

    // Lifecycle. `task` is declared in ViewTask.h, which brings the coroutine headers with it.
    Node onAppear(std::function<void()> action) &&;
    Node onDisappear(std::function<void()> action) &&;
    template <class T>
    Node onChange(T value, std::function<void(const T& oldValue, const T& newValue)> action, bool initial = false) && {
        modifiers.onChange.push_back(
            {AnyValue(value), initial, [action = std::move(action)](const AnyValue& o, const AnyValue& n) {
                 const T* before = o.get<T>();
                 const T* after = n.get<T>();
                 if (after) action(before ? *before : *after, *after);
             }});
        return std::move(*this);
    }
    Node task(ViewTaskRequest request) &&;

    // Motion.
    template <class T>
    Node animation(std::optional<Animation> animation, T value) && {
        modifiers.animations.push_back({animation, AnyValue(std::move(value))});
        return std::move(*this);
    }
    Node transition(Transition transition) &&;
    // Plays `effect` on a symbol once each time `value` changes (never on the first render).
    template <class T>
    Node symbolEffect(SymbolEffect effect, T value) && {
        modifiers.symbolEffect = SymbolEffectTrigger{effect, AnyValue(std::move(value))};
        return std::move(*this);
    }
    Node contentTransition(ContentTransition transition) &&;

    // Presentations.
    Node sheet(Binding<bool> isPresented, std::function<Node()> content, std::function<void()> onDismiss = {}) &&;
    // A sheet shown while `item` holds a value, built from it; dismissing it clears `item`.
    template <class T>
    Node sheet(Binding<std::optional<T>> item, std::function<Node(const T&)> build,
               std::function<void()> onDismiss = {}) && {
        Binding<bool> isPresented([item] { return item.get().has_value(); },
                                  [item](bool shown) {
                                      if (!shown) item.set(std::nullopt);
                                  });
        return std::move(*this).sheet(
            std::move(isPresented),
            [item, build = std::move(build)] {
                auto value = item.get();
                return value ? build(*value) : Node{};
            },
            std::move(onDismiss));
    }
    Node popover(Binding<bool> isPresented, std::function<Node()> content, Edge arrowEdge = Edge::bottom) &&;
    // `actions` builds the alert's buttons; a button with the cancel role answers Escape.
    Node alert(std::string title, Binding<bool> isPresented, std::function<Node()> actions,
               std::string message = {}) &&;
    Node confirmationDialog(std::string title, Binding<bool> isPresented, std::function<Node()> actions,
                            std::string message = {}) &&;

    // Environment for this node and below.
    Node environment(std::function<void(EnvironmentValues&)> change) &&;
    template <class T>
    Node environment(const EnvironmentKey<T>& key, T value) && {
        return std::move(*this).environment([&key, value](EnvironmentValues& e) { e.set(key, value); });
    }

    // The content as a kind, or null when it is another.
    template <class K>
    [[nodiscard]] const K* as() const {
        return std::get_if<K>(&content);
    }
    template <class K>
    [[nodiscard]] K* as() {
        return std::get_if<K>(&content);
    }
};

// The kind's name as dumps and renderers print it ("vstack", "text", "button", ...).
[[nodiscard]] const char* kindName(const Node& node);

// One node of a braced list of children. A std::initializer_list<Node> holds const nodes, so a container made
// from one would copy every child's whole subtree, and again at every level it is passed up; a list of these
// moves each node that was given as a temporary (and copies one given by name) straight into the container.
// It refers to the node, which lives as long as the call it is written in: use it only as such a parameter.
class ChildNode {
public:
    // Implicit, so that `{text("a"), spacer()}` reads as a list of nodes.
    ChildNode(Node&& node) : moved_(&node) {}
    ChildNode(const Node& node) : copied_(&node) {}

    void appendTo(std::vector<Node>& nodes) const {
        if (moved_) nodes.push_back(std::move(*moved_));
        else nodes.push_back(*copied_);
    }

private:
    Node* moved_ = nullptr;
    const Node* copied_ = nullptr;
};
using ChildNodes = std::initializer_list<ChildNode>;
// The nodes of a braced list, in a vector.
[[nodiscard]] std::vector<Node> taken(ChildNodes children);

// Containers and content.
[[nodiscard]] Node empty();
[[nodiscard]] Node group(std::vector<Node> children);
[[nodiscard]] Node group(ChildNodes children);
[[nodiscard]] Node vstack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<Node> children);
[[nodiscard]] Node vstack(HorizontalAlignment alignment, std::optional<double> spacing, ChildNodes children);
[[nodiscard]] Node vstack(std::vector<Node> children);
[[nodiscard]] Node vstack(ChildNodes children);
[[nodiscard]] Node hstack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<Node> children);
[[nodiscard]] Node hstack(VerticalAlignment alignment, std::optional<double> spacing, ChildNodes children);
[[nodiscard]] Node hstack(std::vector<Node> children);
[[nodiscard]] Node hstack(ChildNodes children);
[[nodiscard]] Node zstack(Alignment alignment, std::vector<Node> children);
[[nodiscard]] Node zstack(Alignment alignment, ChildNodes children);
[[nodiscard]] Node lazyVStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<Node> children);
[[nodiscard]] Node lazyVStack(HorizontalAlignment alignment, std::optional<double> spacing, ChildNodes children);
[[nodiscard]] Node text(std::string string);
[[nodiscard]] Node symbol(std::string systemName);
[[nodiscard]] Node image(std::string resource);
[[nodiscard]] Node image(ImageData data, ImageInterpolation interpolation = ImageInterpolation::automatic);
[[nodiscard]] Node label(std::string title, std::string systemImage);
[[nodiscard]] Node shape(Shape shape);
[[nodiscard]] Node spacer(std::optional<double> minLength = std::nullopt);
[[nodiscard]] Node divider();
[[nodiscard]] Node scrollView(Axis axis, bool showsIndicators, Node content);
[[nodiscard]] Node grid(std::vector<GridItem> columns, Alignment alignment, std::optional<double> spacing,
                        std::vector<Node> cells, bool lazy = true);
[[nodiscard]] Node grid(std::vector<GridItem> columns, Alignment alignment, std::optional<double> spacing,
                        ChildNodes cells, bool lazy = true);
[[nodiscard]] Node groupBox(std::string title, std::vector<Node> content);
[[nodiscard]] Node groupBox(std::string title, ChildNodes content);
[[nodiscard]] Node progressView(std::optional<double> value, double total = 1, std::string label = {});

// Controls.
[[nodiscard]] Node button(std::string title, std::function<void()> action, ButtonRole role = ButtonRole::none);
[[nodiscard]] Node button(Node label, std::function<void()> action, ButtonRole role = ButtonRole::none);
[[nodiscard]] Node toggle(std::string title, Binding<bool> isOn);
// A toggle whose label is a view (a badge beside a name and a count).
[[nodiscard]] Node toggle(Node label, Binding<bool> isOn);
[[nodiscard]] Node textField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit = {});
[[nodiscard]] Node secureField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit = {});
[[nodiscard]] Node stepper(std::string title, Binding<double> value, double step, double minimum, double maximum);
[[nodiscard]] Node timePicker(std::string title, Binding<int> minutes, int minimum = 0, int maximum = 24 * 60 - 1);
[[nodiscard]] Node link(std::string title, std::string url);
[[nodiscard]] Node menu(std::string title, std::vector<Node> items);
[[nodiscard]] Node menu(std::string title, ChildNodes items);
// A picker over string tags; its options are `options`, each tagged.
[[nodiscard]] Node picker(std::string title, Binding<std::string> selection, std::vector<Node> options);
[[nodiscard]] Node picker(std::string title, Binding<std::string> selection, ChildNodes options);
// A picker over values of any equatable type: each option's tag is its index.
template <class T>
[[nodiscard]] Node picker(std::string title, Binding<T> selection, std::vector<std::pair<T, Node>> options) {
    auto values = std::make_shared<std::vector<T>>();
    std::vector<Node> tagged;
    for (auto& [value, option] : options) {
        tagged.push_back(std::move(option).tag(std::to_string(values->size())));
        values->push_back(std::move(value));
    }
    Binding<std::string> byTag(
        [values, selection] {
            T current = selection.get();
            for (std::size_t i = 0; i < values->size(); ++i)
                if ((*values)[i] == current) return std::to_string(i);
            return std::string();
        },
        [values, selection](std::string tag) {
            std::size_t index = 0;
            for (char c : tag) index = index * 10 + std::size_t(c - '0');
            if (!tag.empty() && index < values->size()) selection.set((*values)[index]);
        });
    return picker(std::move(title), std::move(byTag), std::move(tagged));
}
[[nodiscard]] Node list(Binding<std::optional<std::string>> selection, std::vector<Node> rows);
[[nodiscard]] Node list(Binding<std::optional<std::string>> selection, ChildNodes rows);

// Views that compute their content.
[[nodiscard]] Node canvas(std::function<void(GraphicsContext&, Size)> draw, bool opaque = false);
[[nodiscard]] Node geometryReader(std::function<Node(Size)> content);
[[nodiscard]] Node customLayout(std::shared_ptr<const CustomLayout> layout, std::vector<Node> children);
[[nodiscard]] Node customLayout(std::shared_ptr<const CustomLayout> layout, ChildNodes children);
template <class T>
[[nodiscard]] Node keyframeAnimator(T trigger, double duration, std::function<Node(Seconds elapsed)> content) {
    return Node{Keyframes{KeyframeTimeline{AnyValue(std::move(trigger)), std::move(content), duration}}};
}
[[nodiscard]] Node animationTimeline(std::function<Node(double date)> content);

} // namespace mirelund::platform::ui
