/*
 * Builds the trees of nodes that describe a user interface: free functions make a node from its
 * content and children, and chained methods then set modifiers on it. Each method takes the node
 * as an rvalue, changes it in place and moves it out as the result, so a chain hands one node
 * along instead of copying it. Layout and drawing modifiers first pass through `prepare`, which
 * compares stages and may turn the node into a group around its former self. The other modifiers
 * are set on whichever node is outermost at that moment. `kindName` gives a fixed name for a
 * node's content.
 */
#include "Platform/Ui/Node.h"

namespace mirelund::platform::ui {
namespace {

// The order layout and drawing modifiers apply in, inside out.
enum class Stage { padding = 1, frame, layer, clip, effect };

// Tests from the last stage to the first, so the first hit is the latest one: a node with padding
// and a shadow reports clip (4), not padding (1). Modifiers outside the five stages, such as a
// font or a layout priority, do not count and so never cause a wrap. A new layout or drawing
// modifier has to be added here, or later ones would join its node in the wrong order.
Stage latestStage(const Modifiers& m) {
    if (m.opacity || m.offset || m.scale || m.rotation) return Stage::effect;
    if (m.clipShape || !m.mask.empty() || m.shadow) return Stage::clip;
    if (m.background || m.overlay) return Stage::layer;
    if (m.frame || m.fixedSize) return Stage::frame;
    if (m.padding) return Stage::padding;
    // Zero lies below padding, the first stage, so a node with no staged modifier passes the `<`
    // test in `prepare` for every stage and is never wrapped.
    return Stage{0};
}

// Makes `node` ready to take a modifier of `stage`: when it already carries one at or after it, the node
// becomes the only child of a group that takes the new modifier, and keeps what concerns it as a whole.
Node& prepare(Node& node, Stage stage) {
    // Strictly less, so an equal stage wraps too. `padding(8).frame(f)` compares 1 with 2 and
    // stays one node; `frame(f).padding(8)` compares 2 with 1 and wraps; `padding(8).padding(4)`
    // compares 1 with 1 and wraps, which nests the two paddings instead of losing the first.
    if (latestStage(node.modifiers) < stage) return node;
    // The old node is moved out before anything is assigned back. The group ends up in the same
    // object, so references the callers hold to `node` stay valid and now mean the outer node.
    Node inner = std::move(node);
    Node outer{Group{}};
    // The explicit identity, lifecycle, presentations and accessibility stay with the view as a whole.
    std::swap(outer.modifiers.id, inner.modifiers.id);
    // The outer node is fresh and its tag empty, so the swap also clears the inner one: an
    // identity or a tag stands on one node of the pair, not on both.
    std::swap(outer.modifiers.tag, inner.modifiers.tag);
    outer.children.push_back(std::move(inner));
    node = std::move(outer);
    return node;
}

// Content and children are kept apart: what is particular to a kind goes into `content`, while
// nested nodes go into `children` whatever the kind. Leaf kinds leave the list empty.
Node make(Content content, std::vector<Node> children = {}) {
    Node node{std::move(content)};
    node.children = std::move(children);
    return node;
}

} // namespace

// A second call adds to the first through nesting: 8 and then 4 gives an outer group with 4 around
// a node with 8, 12 points on each side in all.
Node Node::padding(EdgeInsets insets) && {
    prepare(*this, Stage::padding).modifiers.padding = insets;
    // `*this` is an lvalue even in a method called on an rvalue, so without `std::move` the return
    // would copy the node and everything below it.
    return std::move(*this);
}
// Sets only the fixed sides and the alignment. An absent width or height leaves that axis unset,
// and the minimum, ideal and maximum bounds stay absent; the overload taking a whole `Frame` is
// the one that sets those.
Node Node::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) && {
    Frame f;
    f.width = width;
    f.height = height;
    f.alignment = alignment;
    return std::move(*this).frame(f);
}
// Wraps when the node already has a frame or a fixed size, so `frame(a).frame(b)` puts b around a,
// and a frame set after `fixedSize` surrounds the fixed view.
Node Node::frame(Frame f) && {
    prepare(*this, Stage::frame).modifiers.frame = f;
    return std::move(*this);
}
// Unlike `frame`, it wraps only above the frame stage, that is, once there is a layer, clip or
// effect. A repeated call at the frame stage replaces the earlier fixed size, so the last one
// counts.
Node Node::fixedSize(bool horizontal, bool vertical) && {
    // A fixed size on a node that has a frame is about the framed view, so it shares its stage.
    if (latestStage(modifiers) > Stage::frame) prepare(*this, Stage::frame);
    modifiers.fixedSize = FixedSize{horizontal, vertical};
    return std::move(*this);
}
// Not a staged modifier: it is written straight to the outermost node, and a later call replaces
// it.
Node Node::layoutPriority(double priority) && {
    modifiers.layoutPriority = priority;
    return std::move(*this);
}
// Asking for the clip stage, one past the layer's own, lets a background join a node that already
// has an overlay, since one goes behind the content and the other in front whichever was set
// first. A clip, mask, shadow or effect already present still forces a wrap.
Node Node::background(ShapeStyle style) && {
    Node& n = prepare(*this, Stage::clip);
    // A node with a background is at least at the layer stage (3), so asking for padding (1) is
    // certain to wrap. With `background(a).background(b)`, a stays on the inner node and b goes to
    // the group. `n` refers to the same object throughout, so the assignment below reaches that
    // group.
    if (n.modifiers.background) prepare(n, Stage::padding);
    n.modifiers.background = Layer{std::move(style), std::nullopt, {}, {}};
    return std::move(*this);
}
// Same steps as the style form, but the layer keeps a shape for the style to fill instead of the
// node's bounds.
Node Node::background(Shape shape, ShapeStyle style) && {
    Node& n = prepare(*this, Stage::clip);
    if (n.modifiers.background) prepare(n, Stage::padding);
    n.modifiers.background = Layer{std::move(style), std::move(shape), {}, {}};
    return std::move(*this);
}
Node Node::background(Node layerContent, Alignment alignment) && {
    Node& n = prepare(*this, Stage::clip);
    if (n.modifiers.background) prepare(n, Stage::padding);
    // Built by `push_back` rather than in braces, because an initializer list has const elements
    // and would copy the layer's whole tree.
    Layer layer;
    layer.content.push_back(std::move(layerContent));
    layer.alignment = alignment;
    n.modifiers.background = std::move(layer);
    return std::move(*this);
}
// Mirrors the view form of `background`: it shares a node with an existing background, while a
// second overlay wraps, so the later one lies over the earlier.
Node Node::overlay(Node layerContent, Alignment alignment) && {
    Node& n = prepare(*this, Stage::clip);
    if (n.modifiers.overlay) prepare(n, Stage::padding);
    Layer layer;
    layer.content.push_back(std::move(layerContent));
    layer.alignment = alignment;
    n.modifiers.overlay = std::move(layer);
    return std::move(*this);
}
Node Node::overlay(Shape shape, ShapeStyle style) && {
    Node& n = prepare(*this, Stage::clip);
    if (n.modifiers.overlay) prepare(n, Stage::padding);
    n.modifiers.overlay = Layer{std::move(style), std::move(shape), {}, {}};
    return std::move(*this);
}
// Clip shape, mask and shadow share a stage, and asking for the effect stage lets one node hold
// one of each. A second clip shape needs the forced wrap below, so that the first still applies
// inside the second instead of being overwritten.
Node Node::clipShape(Shape shape) && {
    Node& n = prepare(*this, Stage::effect);
    if (n.modifiers.clipShape) prepare(n, Stage::padding);
    n.modifiers.clipShape = std::move(shape);
    return std::move(*this);
}
Node Node::mask(Node maskContent) && {
    // Follows `clipShape`: an existing opacity, offset, scale or rotation wraps the node first,
    // and so does an existing mask.
    Node& n = prepare(*this, Stage::effect);
    if (!n.modifiers.mask.empty()) prepare(n, Stage::padding);
    // The field is a vector that holds at most one node, empty meaning no mask, so it is cleared
    // before the single push.
    n.modifiers.mask.clear();
    n.modifiers.mask.push_back(std::move(maskContent));
    return std::move(*this);
}
Node Node::shadow(Shadow s) && {
    Node& n = prepare(*this, Stage::effect);
    // Two shadows cannot share the one field, so the second goes on a group and is cast by the
    // view together with its first shadow.
    if (n.modifiers.shadow) prepare(n, Stage::padding);
    n.modifiers.shadow = s;
    return std::move(*this);
}
// Effects compose where the order cannot matter: opacities multiply, offsets and rotations add, scales multiply.
Node Node::opacity(double value) && {
    modifiers.opacity = modifiers.opacity.value_or(1) * value;
    return std::move(*this);
}
// Effects never wrap by themselves, as theirs is the last stage, but a padding, frame, layer or
// clip set afterwards does. Two offsets of (3, 0) and (2, 5) end as (5, 5) on one node.
Node Node::offset(double x, double y) && {
    Point p = modifiers.offset.value_or(Point{});
    modifiers.offset = Point{p.x + x, p.y + y};
    return std::move(*this);
}
// An absent scale counts as 1, the neutral factor, so 2 followed by 0.5 gives 1 again.
Node Node::scaleEffect(double scale) && {
    modifiers.scale = modifiers.scale.value_or(1) * scale;
    return std::move(*this);
}
// An absent rotation counts as 0. The sum is not reduced to a single turn, so a total beyond a
// full turn is kept as it is.
Node Node::rotationEffect(double radians) && {
    modifiers.rotation = modifiers.rotation.value_or(0) + radians;
    return std::move(*this);
}

// Acts only while this node itself is the shape. On other content the call changes nothing, and
// that includes a shape already wrapped in a group by an earlier modifier, so fill and stroke
// belong directly after `shape(...)`.
Node Node::fill(ShapeStyle style) && {
    if (auto* s = as<ShapeView>()) s->fill = std::move(style);
    return std::move(*this);
}
// Shares its fields with `strokeBorder`, so a shape has one outline and the last of the two calls
// decides it. `strokeInside` is written explicitly to undo an earlier `strokeBorder`.
Node Node::stroke(ShapeStyle style, StrokeStyle stroke) && {
    if (auto* s = as<ShapeView>()) {
        s->strokeColor = std::move(style);
        s->stroke = std::move(stroke);
        s->strokeInside = false;
    }
    return std::move(*this);
}
Node Node::strokeBorder(ShapeStyle style, double lineWidth) && {
    if (auto* s = as<ShapeView>()) {
        s->strokeColor = std::move(style);
        // A fresh `StrokeStyle` holding only the width: anything else an earlier `stroke` call set
        // in its style returns to the defaults.
        s->stroke = StrokeStyle{lineWidth};
        s->strokeInside = true;
    }
    return std::move(*this);
}

// Defines a setter that overwrites one field and never wraps. The last call wins, which also holds
// for handlers: a second `onAppear`, `gesture` or `task` replaces the first instead of running
// beside it. A modifier that has to add to or combine with an earlier value needs a method written
// out by hand, like those after the list.
#define MIRELUND_UI_SET(name, Type, field)                                                                             \
    Node Node::name(Type value)&& {                                                                                    \
        modifiers.field = std::move(value);                                                                            \
        return std::move(*this);                                                                                       \
    }
// `font` replaces the whole font, so a weight set before it is lost; `fontWeight` and
// `monospacedDigit` have to follow it in a chain.
MIRELUND_UI_SET(font, Font, font)
MIRELUND_UI_SET(foregroundStyle, ShapeStyle, foregroundStyle)
MIRELUND_UI_SET(tint, Color, tint)
MIRELUND_UI_SET(multilineTextAlignment, TextAlignment, multilineTextAlignment)
MIRELUND_UI_SET(truncationMode, TruncationMode, truncationMode)
MIRELUND_UI_SET(buttonStyle, ButtonStyle, buttonStyle)
MIRELUND_UI_SET(toggleStyle, ToggleStyle, toggleStyle)
MIRELUND_UI_SET(pickerStyle, PickerStyle, pickerStyle)
MIRELUND_UI_SET(textFieldStyle, TextFieldStyle, textFieldStyle)
MIRELUND_UI_SET(labelStyle, LabelStyle, labelStyle)
MIRELUND_UI_SET(progressViewStyle, ProgressViewStyle, progressViewStyle)
MIRELUND_UI_SET(help, std::string, help)
MIRELUND_UI_SET(accessibilityLabel, std::string, accessibility.label)
MIRELUND_UI_SET(accessibilityHint, std::string, accessibility.hint)
MIRELUND_UI_SET(accessibilityValue, std::string, accessibility.value)
MIRELUND_UI_SET(accessibilityIdentifier, std::string, accessibility.identifier)
MIRELUND_UI_SET(accessibilityHidden, bool, accessibility.hidden)
MIRELUND_UI_SET(accessibilityElement, AccessibilityChildren, accessibility.element)
MIRELUND_UI_SET(accessibilitySortPriority, double, accessibility.sortPriority)
MIRELUND_UI_SET(accessibilityPressed, bool, accessibility.pressed)
MIRELUND_UI_SET(accessibilityAnnouncement, std::string, accessibility.announcement)
MIRELUND_UI_SET(keyboardShortcut, KeyboardShortcut, keyboardShortcut)
MIRELUND_UI_SET(focused, Binding<bool>, focused)
MIRELUND_UI_SET(contentShape, Shape, contentShape)
MIRELUND_UI_SET(allowsHitTesting, bool, allowsHitTesting)
MIRELUND_UI_SET(pointerStyle, PointerStyle, pointerStyle)
MIRELUND_UI_SET(gesture, DragGesture, dragGesture)
MIRELUND_UI_SET(id, std::string, id)
MIRELUND_UI_SET(tag, std::string, tag)
MIRELUND_UI_SET(onAppear, std::function<void()>, onAppear)
MIRELUND_UI_SET(onDisappear, std::function<void()>, onDisappear)
MIRELUND_UI_SET(task, ViewTaskRequest, task)
MIRELUND_UI_SET(transition, Transition, transition)
MIRELUND_UI_SET(contentTransition, ContentTransition, contentTransition)
#undef MIRELUND_UI_SET

Node Node::fontWeight(FontWeight weight) && {
    // Starts from the node's own font and changes only the weight, keeping the rest. Where the
    // node has none, it starts from a default `Font`, and the node then carries a font of its own.
    Font f = modifiers.font.value_or(Font{});
    f.weight = weight;
    modifiers.font = f;
    return std::move(*this);
}
// Combines with `fontWeight` in either order, as each of the two changes one property of the font
// already there.
Node Node::monospacedDigit() && {
    Font f = modifiers.font.value_or(Font{});
    f.monospacedDigit = true;
    modifiers.font = f;
    return std::move(*this);
}
// Both fields are written on every call: an absent count removes an earlier limit, and the reserve
// flag does not survive from a previous call.
Node Node::lineLimit(std::optional<int> lines, bool reservesSpace) && {
    modifiers.lineLimit = lines;
    modifiers.lineLimitReservesSpace = reservesSpace;
    return std::move(*this);
}
// Goes through the environment rather than a modifier field, so the size reaches the nodes below
// as well, unless one of them sets its own.
Node Node::controlSize(ControlSize size) && {
    return std::move(*this).environment([size](EnvironmentValues& e) { e.controlSize = size; });
}
// Calls on the same node add up too: `disabled(true).disabled(false)` stays disabled, so a later
// call in a chain cannot enable it again.
Node Node::disabled(bool isDisabled) && {
    // A disabled ancestor wins: a node is enabled only if nothing above it disables it.
    modifiers.disabled = modifiers.disabled || isDisabled;
    return std::move(*this);
}
Node Node::accessibilityQuestion() && {
    modifiers.accessibility.question = true;
    return std::move(*this);
}
// Traits are appended, so several calls add several traits. Additions and removals are kept in
// separate lists, and neither call cancels an entry in the other list.
Node Node::accessibilityAddTraits(AccessibilityTrait trait) && {
    modifiers.accessibility.addedTraits.push_back(trait);
    return std::move(*this);
}
Node Node::accessibilityRemoveTraits(AccessibilityTrait trait) && {
    modifiers.accessibility.removedTraits.push_back(trait);
    return std::move(*this);
}
// One tap gesture per node: a second call replaces both the action and the count, so a single and
// a double tap cannot both be set on the same node this way.
Node Node::onTapGesture(std::function<void()> action, int count) && {
    modifiers.tapGesture = TapGesture{count, std::move(action)};
    return std::move(*this);
}
Node Node::drawingGroup() && {
    modifiers.drawingGroup = true;
    return std::move(*this);
}

// Presentations are appended, so one node can carry several, each with its own binding. The view
// is stored as a function and not built here.
Node Node::sheet(Binding<bool> isPresented, std::function<Node()> presented, std::function<void()> onDismiss) && {
    Presentation p{PresentationKind::sheet, std::move(isPresented)};
    p.content = std::move(presented);
    p.onDismiss = std::move(onDismiss);
    modifiers.presentations.push_back(std::move(p));
    return std::move(*this);
}
// Takes no dismissal callback, so `onDismiss` stays empty for popovers, as it does for alerts and
// dialogs.
Node Node::popover(Binding<bool> isPresented, std::function<Node()> presented, Edge arrowEdge) && {
    Presentation p{PresentationKind::popover, std::move(isPresented)};
    p.content = std::move(presented);
    p.arrowEdge = arrowEdge;
    modifiers.presentations.push_back(std::move(p));
    return std::move(*this);
}
Node Node::alert(std::string title, Binding<bool> isPresented, std::function<Node()> actions, std::string message) && {
    // Filled by position: kind, binding, title, message. Reordering the fields of `Presentation`
    // could swap the two strings here without a compile error.
    Presentation p{PresentationKind::alert, std::move(isPresented), std::move(title), std::move(message)};
    p.content = std::move(actions);
    modifiers.presentations.push_back(std::move(p));
    return std::move(*this);
}
Node Node::confirmationDialog(std::string title, Binding<bool> isPresented, std::function<Node()> actions,
                              std::string message) && {
    // Same layout as an alert; only the kind tells the two apart, and `content` holds the actions
    // in both.
    Presentation p{PresentationKind::confirmationDialog, std::move(isPresented), std::move(title), std::move(message)};
    p.content = std::move(actions);
    modifiers.presentations.push_back(std::move(p));
    return std::move(*this);
}
// Changes are functions appended in call order, so a node can set several values. They are only
// stored here; nothing is applied to an `EnvironmentValues` yet.
Node Node::environment(std::function<void(EnvironmentValues&)> change) && {
    modifiers.environment.push_back(std::move(change));
    return std::move(*this);
}

// Visits the content with one overload for each kind. `std::visit` needs a match for every
// alternative, so a new kind of content fails to compile until it has a name here. The results are
// string literals, so callers may keep the pointer without owning it.
const char* kindName(const Node& node) {
    struct Name {
        const char* operator()(const Empty&) const { return "empty"; }
        const char* operator()(const Group&) const { return "group"; }
        const char* operator()(const Stack& s) const {
            switch (s.kind) {
            case Stack::Kind::vertical: return s.lazy ? "lazyVStack" : "vstack";
            case Stack::Kind::horizontal: return s.lazy ? "lazyHStack" : "hstack";
            case Stack::Kind::depth: return "zstack";
            }
            // Reached only if `kind` holds a value outside the enumerators; the switch has no
            // default, which lets a compiler warn when an enumerator is added.
            return "stack";
        }
        const char* operator()(const Text&) const { return "text"; }
        // A picture counts as a symbol only if it has a system name, so resources and pictures
        // given as bytes both report "image".
        const char* operator()(const Image& i) const { return i.systemName.empty() ? "image" : "symbol"; }
        const char* operator()(const Label&) const { return "label"; }
        const char* operator()(const ShapeView&) const { return "shape"; }
        const char* operator()(const Button&) const { return "button"; }
        const char* operator()(const Toggle&) const { return "toggle"; }
        const char* operator()(const Picker&) const { return "picker"; }
        const char* operator()(const TextField& t) const { return t.secure ? "secureField" : "textField"; }
        const char* operator()(const Stepper&) const { return "stepper"; }
        const char* operator()(const TimePicker&) const { return "timePicker"; }
        const char* operator()(const ScrollView&) const { return "scrollView"; }
        const char* operator()(const List&) const { return "list"; }
        const char* operator()(const Grid&) const { return "grid"; }
        const char* operator()(const Spacer&) const { return "spacer"; }
        const char* operator()(const Divider&) const { return "divider"; }
        const char* operator()(const ProgressView&) const { return "progress"; }
        const char* operator()(const Link&) const { return "link"; }
        const char* operator()(const Menu&) const { return "menu"; }
        const char* operator()(const GroupBox&) const { return "groupBox"; }
        const char* operator()(const Canvas&) const { return "canvas"; }
        const char* operator()(const GeometryReader&) const { return "geometryReader"; }
        const char* operator()(const CustomLayoutView&) const { return "layout"; }
        const char* operator()(const Keyframes&) const { return "keyframes"; }
        const char* operator()(const Component&) const { return "component"; }
        const char* operator()(const AnimationTimeline&) const { return "timeline"; }
        const char* operator()(const PresentedView& p) const {
            switch (p.kind) {
            case PresentationKind::sheet: return "sheet";
            case PresentationKind::alert: return "alert";
            case PresentationKind::popover: return "popover";
            case PresentationKind::confirmationDialog: return "confirmationDialog";
            }
            return "presentation";
        }
    };
    return std::visit(Name{}, node.content);
}

// Each child adds itself to the vector, in list order. The reservation assumes one node per child
// and only saves reallocations; the vector still grows if more are added.
std::vector<Node> taken(ChildNodes children) {
    std::vector<Node> nodes;
    nodes.reserve(children.size());
    for (const auto& child : children) child.appendTo(nodes);
    return nodes;
}

Node empty() { return make(Empty{}); }
Node group(std::vector<Node> children) { return make(Group{}, std::move(children)); }
// Only the horizontal alignment matters to a vertical stack, so the other half of the `Alignment`
// is filled with centre. An absent spacing is passed on as absent, which is not the same as a
// spacing of 0.
Node vstack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<Node> children) {
    return make(Stack{Stack::Kind::vertical, {alignment, VerticalAlignment::center}, spacing}, std::move(children));
}
Node vstack(std::vector<Node> children) {
    return vstack(HorizontalAlignment::center, std::nullopt, std::move(children));
}
Node hstack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<Node> children) {
    return make(Stack{Stack::Kind::horizontal, {HorizontalAlignment::center, alignment}, spacing}, std::move(children));
}
Node hstack(std::vector<Node> children) { return hstack(VerticalAlignment::center, std::nullopt, std::move(children)); }
// The layers lie over one another, so there is no spacing to give, and both halves of the
// alignment come from the caller.
Node zstack(Alignment alignment, std::vector<Node> children) {
    return make(Stack{Stack::Kind::depth, alignment, std::nullopt}, std::move(children));
}
// Differs from `vstack` only in the last field, `lazy`, which is also what makes `kindName` report
// "lazyVStack".
Node lazyVStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<Node> children) {
    return make(Stack{Stack::Kind::vertical, {alignment, VerticalAlignment::center}, spacing, true},
                std::move(children));
}
Node text(std::string string) { return make(Text{std::move(string)}); }
// The name goes into the first field and the resource stays empty; `image` does the reverse.
// Swapping the two would still compile, as both are strings.
Node symbol(std::string systemName) { return make(Image{std::move(systemName), {}, false}); }
Node image(std::string resource) { return make(Image{{}, std::move(resource), false}); }
// Leaves both names empty and moves the `ImageData` in, which passes on its shared pointer without
// touching the picture's bytes.
Node image(ImageData data, ImageInterpolation interpolation) {
    return make(Image{{}, {}, true, std::move(data), interpolation});
}
Node label(std::string title, std::string systemImage) { return make(Label{std::move(title), std::move(systemImage)}); }
Node shape(Shape s) { return make(ShapeView{std::move(s)}); }
Node spacer(std::optional<double> minLength) { return make(Spacer{minLength}); }
Node divider() { return make(Divider{}); }
// A scroll view has exactly one child; several views have to be put in a stack or group first.
Node scrollView(Axis axis, bool showsIndicators, Node content) {
    std::vector<Node> children;
    children.push_back(std::move(content));
    return make(ScrollView{axis, showsIndicators}, std::move(children));
}
Node grid(std::vector<GridItem> columns, Alignment alignment, std::optional<double> spacing, std::vector<Node> cells,
          bool lazy) {
    return make(Grid{std::move(columns), alignment, spacing, lazy}, std::move(cells));
}
Node groupBox(std::string title, std::vector<Node> content) {
    return make(GroupBox{std::move(title)}, std::move(content));
}
Node progressView(std::optional<double> value, double total, std::string label) {
    std::vector<Node> children;
    // An empty label adds no child, so the node has either no children or a single text, and no
    // blank text takes up room.
    if (!label.empty()) children.push_back(text(std::move(label)));
    return make(ProgressView{value, total}, std::move(children));
}

// The title becomes a text node and the call goes on to the label form below, so both kinds of
// button have the same structure: one child, the label.
Node button(std::string title, std::function<void()> action, ButtonRole role) {
    return button(text(std::move(title)), std::move(action), role);
}
Node button(Node labelNode, std::function<void()> action, ButtonRole role) {
    std::vector<Node> children;
    children.push_back(std::move(labelNode));
    return make(Button{std::move(action), role}, std::move(children));
}
Node toggle(std::string title, Binding<bool> isOn) { return toggle(text(std::move(title)), std::move(isOn)); }
Node toggle(Node labelNode, Binding<bool> isOn) {
    std::vector<Node> children;
    children.push_back(std::move(labelNode));
    return make(Toggle{std::move(isOn)}, std::move(children));
}
Node textField(std::string placeholder, Binding<std::string> value, std::function<void()> onSubmit) {
    return make(TextField{std::move(placeholder), std::move(value), std::move(onSubmit), false, {}});
}
// The same content as `textField` except for the secure flag, which is also what `kindName` uses
// to tell them apart.
Node secureField(std::string placeholder, Binding<std::string> value, std::function<void()> onSubmit) {
    return make(TextField{std::move(placeholder), std::move(value), std::move(onSubmit), true, {}});
}
Node stepper(std::string title, Binding<double> value, double step, double minimum, double maximum) {
    return make(Stepper{std::move(title), std::move(value), step, minimum, maximum, 0});
}
Node timePicker(std::string title, Binding<int> minutes, int minimum, int maximum) {
    return make(TimePicker{std::move(title), std::move(minutes), minimum, maximum, 1, 0});
}
// The title is a child text node, while the address is stored in the content as given, without
// being parsed or checked.
Node link(std::string title, std::string url) {
    std::vector<Node> children;
    children.push_back(text(std::move(title)));
    return make(Link{std::move(url)}, std::move(children));
}
Node menu(std::string title, std::vector<Node> items) { return make(Menu{std::move(title)}, std::move(items)); }
// The selection is matched by tag: the setter receives the tag of the chosen option, so options
// need distinct tags to be told apart.
Node picker(std::string title, Binding<std::string> selection, std::vector<Node> options) {
    return make(Picker{std::move(title),
                       [selection] { return selection.get(); },
                       [selection](const std::string& tag) { selection.set(tag); },
                       {}},
                std::move(options));
}
// Works like `picker`, but the selection is optional: an absent tag means that no row is selected,
// and passing one to the setter clears the selection.
Node list(Binding<std::optional<std::string>> selection, std::vector<Node> rows) {
    return make(List{[selection] { return selection.get(); },
                     [selection](std::optional<std::string> tag) { selection.set(std::move(tag)); },
                     {}},
                std::move(rows));
}
Node animationTimeline(std::function<Node(double date)> content) { return Node{AnimationTimeline{std::move(content)}}; }

// Stores the drawing function without calling it; it is given a context and a size whenever the
// canvas is drawn.
Node canvas(std::function<void(GraphicsContext&, Size)> draw, bool opaque) {
    return make(Canvas{std::move(draw), opaque, nullptr});
}
// The child depends on a size not yet known here, so the function is stored and `children` stays
// empty; code that walks the tree finds nothing below this node until the function has been
// called.
Node geometryReader(std::function<Node(Size)> content) { return make(GeometryReader{std::move(content)}); }
// The order of `children` matters: the layout receives their sizes and returns their positions by
// index. The layout object is shared and const, so several nodes may use the same one.
Node customLayout(std::shared_ptr<const CustomLayout> layout, std::vector<Node> children) {
    return make(CustomLayoutView{std::move(layout)}, std::move(children));
}

// Braced lists of children: the nodes are moved into a vector and given to the forms above.
Node group(ChildNodes children) { return group(taken(children)); }
// `taken` returns a `std::vector<Node>`, which selects the vector overload above. Passing
// `children` on unchanged would make this function call itself without end.
Node vstack(HorizontalAlignment alignment, std::optional<double> spacing, ChildNodes children) {
    return vstack(alignment, spacing, taken(children));
}
Node vstack(ChildNodes children) { return vstack(taken(children)); }
Node hstack(VerticalAlignment alignment, std::optional<double> spacing, ChildNodes children) {
    return hstack(alignment, spacing, taken(children));
}
Node hstack(ChildNodes children) { return hstack(taken(children)); }
Node zstack(Alignment alignment, ChildNodes children) { return zstack(alignment, taken(children)); }
Node lazyVStack(HorizontalAlignment alignment, std::optional<double> spacing, ChildNodes children) {
    return lazyVStack(alignment, spacing, taken(children));
}
Node grid(std::vector<GridItem> columns, Alignment alignment, std::optional<double> spacing, ChildNodes cells,
          bool lazy) {
    return grid(std::move(columns), alignment, spacing, taken(cells), lazy);
}
Node groupBox(std::string title, ChildNodes content) { return groupBox(std::move(title), taken(content)); }
Node menu(std::string title, ChildNodes items) { return menu(std::move(title), taken(items)); }
Node picker(std::string title, Binding<std::string> selection, ChildNodes options) {
    return picker(std::move(title), std::move(selection), taken(options));
}
Node list(Binding<std::optional<std::string>> selection, ChildNodes rows) {
    return list(std::move(selection), taken(rows));
}
// As with the vector form, the order of the braced list is the order the layout sees.
Node customLayout(std::shared_ptr<const CustomLayout> layout, ChildNodes children) {
    return customLayout(std::move(layout), taken(children));
}

} // namespace mirelund::platform::ui
