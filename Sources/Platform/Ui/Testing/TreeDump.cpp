/*
 * Turns a node tree into indented text by one recursive walk. For each node it writes the kind's
 * name, then the kind's own content, then its modifiers, then any background and overlay layers,
 * and last the children. Content and modifiers come back as strings whose parts each begin with a
 * space, so they can be appended directly and are empty when there is nothing to show. The order
 * of the checks is the order of the output, so moving one changes the text that golden checks
 * compare.
 */
#include "Platform/Ui/Testing/TreeDump.h"

#include "Platform/Ui/Canvas.h"

#include <charconv>

namespace mirelund::platform::ui::testing {
namespace {

// Without a format argument, to_chars writes the shortest digits that read back to the same
// double, whatever the locale: 8 gives "8" and 0.5 gives "0.5". That form fits well within 32
// characters, so the result's error code is not looked at.
std::string number(double value) {
    if (value == kInfinity) return "inf";
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Keeps a string on one output line and its end unambiguous: a quote or backslash gets a backslash
// before it, and a line break becomes the two characters \n. Other bytes, UTF-8 sequences
// included, pass through unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

const char* name(HorizontalAlignment a) {
    switch (a) {
    case HorizontalAlignment::leading: return "leading";
    case HorizontalAlignment::center: return "center";
    case HorizontalAlignment::trailing: return "trailing";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "";
}
const char* name(VerticalAlignment a) {
    switch (a) {
    case VerticalAlignment::top: return "top";
    case VerticalAlignment::center: return "center";
    case VerticalAlignment::bottom: return "bottom";
    case VerticalAlignment::firstTextBaseline: return "firstTextBaseline";
    }
    return "";
}
const char* name(TextStyle s) {
    // Indexed by the enumerator's value, so the names must stay in the enum's order and match its
    // length: TextStyle::body is 6 and picks "body". A style added to the enum without a name here
    // would shift the later names or read past the end. The three tables below depend on their
    // enums in the same way.
    constexpr const char* names[] = {"largeTitle", "title",   "title2",   "title3",  "headline", "subheadline",
                                     "body",       "callout", "footnote", "caption", "caption2"};
    return names[static_cast<int>(s)];
}
const char* name(FontWeight w) {
    constexpr const char* names[] = {"ultraLight", "thin", "light", "regular", "medium",
                                     "semibold",   "bold", "heavy", "black"};
    return names[static_cast<int>(w)];
}
const char* name(AccessibilityTrait t) {
    constexpr const char* names[] = {"button",     "selected", "image",  "header",
                                     "staticText", "link",     "toggle", "updatesFrequently"};
    return names[static_cast<int>(t)];
}
const char* name(ControlSize c) {
    constexpr const char* names[] = {"mini", "small", "regular", "large", "extraLarge"};
    return names[static_cast<int>(c)];
}

// Four equal sides collapse to one number, so 14 all round gives "14". Otherwise the order is top,
// leading, bottom, trailing: 2 at top and bottom with 7 at the sides gives "2,7,2,7".
std::string insets(const EdgeInsets& e) {
    if (e.top == e.leading && e.top == e.bottom && e.top == e.trailing) return number(e.top);
    return number(e.top) + "," + number(e.leading) + "," + number(e.bottom) + "," + number(e.trailing);
}

// Tries one kind after another, since as<T>() yields a null pointer for a node of another kind. A
// kind without a branch here gives an empty string and is shown by its name and settings alone.
// Controls are read through the value stored in the node, so dumping calls none of their bindings.
std::string content(const Node& node) {
    std::string out;
    if (auto* stack = node.as<Stack>()) {
        // Only the alignment across the stack's own axis is written, and center counts as the
        // default that goes unmentioned. A stack of any other kind shows no alignment.
        if (stack->kind == Stack::Kind::vertical && stack->alignment.horizontal != HorizontalAlignment::center)
            out += std::string(" alignment=") + name(stack->alignment.horizontal);
        if (stack->kind == Stack::Kind::horizontal && stack->alignment.vertical != VerticalAlignment::center)
            out += std::string(" alignment=") + name(stack->alignment.vertical);
        if (stack->spacing) out += " spacing=" + number(*stack->spacing);
    } else if (auto* txt = node.as<Text>()) {
        out += " " + quoted(txt->string);
    } else if (auto* img = node.as<Image>()) {
        // An image with data is identified by its byte count, not its content. One without data
        // shows its system name, or its resource name when that is empty.
        if (!img->data.empty()) {
            out += " bytes=" + std::to_string(img->data.bytes->size());
            if (img->interpolation == ImageInterpolation::high) out += " interpolation=high";
        } else {
            out += " " + quoted(img->systemName.empty() ? img->resource : img->systemName);
        }
    } else if (auto* lbl = node.as<Label>()) {
        out += " " + quoted(lbl->title) + " symbol=" + quoted(lbl->systemImage);
    } else if (auto* tog = node.as<Toggle>()) {
        out += tog->shown ? " on" : " off";
    } else if (auto* pick = node.as<Picker>()) {
        out += " " + quoted(pick->title) + " selection=" + quoted(pick->shown);
    } else if (auto* field = node.as<TextField>()) {
        out += " " + quoted(field->shown) + " placeholder=" + quoted(field->placeholder);
    } else if (auto* stepper = node.as<Stepper>()) {
        out += " " + quoted(stepper->title) + " value=" + number(stepper->shown);
    } else if (auto* time = node.as<TimePicker>()) {
        out += " " + quoted(time->title) + " minutes=" + std::to_string(time->shown);
    } else if (auto* lst = node.as<List>()) {
        if (lst->shown) out += " selection=" + quoted(*lst->shown);
    } else if (auto* progress = node.as<ProgressView>()) {
        // Without a value nothing is written; a value of 3 with a total of 10 gives "value=3/10".
        if (progress->value) out += " value=" + number(*progress->value) + "/" + number(progress->total);
    } else if (auto* lnk = node.as<Link>()) {
        out += " url=" + quoted(lnk->url);
    } else if (auto* mnu = node.as<Menu>()) {
        out += " " + quoted(mnu->title);
    } else if (auto* box = node.as<GroupBox>()) {
        out += " " + quoted(box->title);
    } else if (auto* btn = node.as<Button>()) {
        if (btn->role == ButtonRole::cancel) out += " role=cancel";
        if (btn->role == ButtonRole::destructive) out += " role=destructive";
    } else if (auto* spc = node.as<Spacer>()) {
        if (spc->minLength) out += " minLength=" + number(*spc->minLength);
    } else if (auto* pres = node.as<PresentedView>()) {
        if (!pres->title.empty()) out += " " + quoted(pres->title);
        if (!pres->message.empty()) out += " message=" + quoted(pres->message);
    } else if (auto* cnv = node.as<Canvas>()) {
        // Only the number of recorded commands appears, so two drawings with equally many commands
        // dump alike.
        if (cnv->recorded) out += " commands=" + std::to_string(cnv->recorded->commands.size());
    }
    return out;
}

// Besides supplying text, the result decides whether a component gets a line of its own: dump()
// skips the component's line only when this string is empty. A setting added here therefore also
// makes components that carry it appear, and indents their content one level further.
std::string settings(const Node& node) {
    const Modifiers& m = node.modifiers;
    std::string out;
    if (!m.id.empty()) out += " id=" + quoted(m.id);
    if (!m.tag.empty()) out += " tag=" + quoted(m.tag);
    if (m.padding) out += " padding=" + insets(*m.padding);
    if (m.frame) {
        if (m.frame->width) out += " width=" + number(*m.frame->width);
        if (m.frame->height) out += " height=" + number(*m.frame->height);
        if (m.frame->maxWidth) out += " maxWidth=" + number(*m.frame->maxWidth);
    }
    if (m.fixedSize) out += " fixedSize";
    // Optional settings are tested for presence, not for value, so an explicit priority of 0 or
    // opacity of 1 is still written.
    if (m.layoutPriority) out += " layoutPriority=" + number(*m.layoutPriority);
    if (m.opacity) out += " opacity=" + number(*m.opacity);
    if (m.font) {
        // The style is written whenever a font is set, even if a size replaces the style's own.
        // Font::system(13) has style body and weight regular, so it gives "font=body size=13
        // weight=regular".
        out += std::string(" font=") + name(m.font->style);
        if (m.font->size) out += " size=" + number(*m.font->size);
        if (m.font->weight) out += std::string(" weight=") + name(*m.font->weight);
        if (m.font->monospacedDigit) out += " monospacedDigit";
    }
    if (m.lineLimit) out += " lineLimit=" + std::to_string(*m.lineLimit);
    if (m.disabled) out += " disabled";
    if (!m.help.empty()) out += " help=" + quoted(m.help);
    if (!m.accessibility.label.empty()) out += " label=" + quoted(m.accessibility.label);
    if (!m.accessibility.identifier.empty()) out += " identifier=" + quoted(m.accessibility.identifier);
    for (auto t : m.accessibility.addedTraits) out += std::string(" +") + name(t);
    if (m.accessibility.hidden) out += " hidden";
    if (m.keyboardShortcut) {
        if (m.keyboardShortcut->key == KeyboardShortcut::Key::returnKey) out += " shortcut=return";
        else if (m.keyboardShortcut->key == KeyboardShortcut::Key::escape) out += " shortcut=escape";
        else out += " shortcut=" + quoted(m.keyboardShortcut->character);
    }
    // An environment change is a function and can't be inspected, so each one is run on a fresh
    // probe to see what it does. The probe starts at extraLarge as a marker: a change to small is
    // written as "controlSize=small", while a probe still at extraLarge writes nothing. Since
    // probes aren't shared, two changes that set the size are both listed, in their order.
    for (const auto& change : m.environment) {
        EnvironmentValues probe;
        probe.controlSize = ControlSize::extraLarge;
        change(probe);
        if (probe.controlSize != ControlSize::extraLarge) out += std::string(" controlSize=") + name(probe.controlSize);
    }
    return out;
}

void dump(const Node& node, int depth, std::string& out) {
    // A component shows as what its body built, unless it carries settings of its own.
    if (node.as<Component>() && settings(node).empty() && !node.modifiers.background && !node.modifiers.overlay) {
        // Children keep the component's own depth, so a skipped component leaves no gap in the
        // indentation. One with an id, such as a list row, is not skipped: it gets a line and its
        // body sits one level below.
        for (const auto& child : node.children) dump(child, depth, out);
        return;
    }
    out.append(std::size_t(depth) * 2, ' ');
    out += kindName(node);
    out += content(node);
    out += settings(node);
    out += '\n';
    // Layers come before the children and each has its own marker line, which keeps them distinct
    // from ordinary children. For a node at depth 1, the marker is indented four spaces and the
    // layer six.
    if (node.modifiers.background)
        for (const auto& layer : node.modifiers.background->content) {
            out.append(std::size_t(depth + 1) * 2, ' ');
            out += "background:\n";
            dump(layer, depth + 2, out);
        }
    if (node.modifiers.overlay)
        for (const auto& layer : node.modifiers.overlay->content) {
            out.append(std::size_t(depth + 1) * 2, ' ');
            out += "overlay:\n";
            dump(layer, depth + 2, out);
        }
    for (const auto& child : node.children) dump(child, depth + 1, out);
}

} // namespace

// Each line ends in a line break, the last one included. A root component that is skipped and has
// no children gives an empty string.
std::string dumpTree(const Node& node) {
    std::string out;
    dump(node, 0, out);
    return out;
}

std::string dumpHost(const ViewHost& host) {
    std::string out = dumpTree(host.tree());
    // Each presentation starts again at depth 0, so it reads as a further root after the tree.
    // They follow the order in which the host lists them, with no separator.
    for (const auto& p : host.presentations()) dump(p.node, 0, out);
    return out;
}

} // namespace mirelund::platform::ui::testing
