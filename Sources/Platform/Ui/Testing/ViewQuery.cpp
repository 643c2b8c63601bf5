/*
 * Finds views in a host by scanning its shown nodes in tree order, and acts on them through the
 * host's input methods. An action resolves its query to an identity, climbs to the nearest
 * control, passes the input to the host and then runs the settle callback before it reports.
 * Option texts are first turned into tags, because the host chooses by tag. Text lookups read
 * values snapshotted by the last commit, so they see what is shown, not what a binding has come to
 * hold since.
 */
#include "Platform/Ui/Testing/ViewQuery.h"

#include "Platform/Ui/Testing/TreeDump.h"

#include <algorithm>

namespace mirelund::platform::ui::testing {
namespace {

// Takes the node before its children and puts one space between the pieces, so a button over the
// texts Save and All reads "Save All". Background and overlay layers add nothing.
void collectText(const Node& node, std::string& out) {
    std::string own = ownText(node);
    if (!own.empty()) {
        if (!out.empty()) out += ' ';
        out += own;
    }
    for (const auto& child : node.children) collectText(child, out);
}

bool isControl(const Node& node) {
    return node.as<Button>() || node.as<Toggle>() || node.as<Link>() || node.as<Picker>() || node.as<TextField>() ||
           node.as<Stepper>() || node.as<TimePicker>() || node.as<List>() || node.modifiers.tapGesture ||
           node.modifiers.dragGesture;
}

// Cuts the last path segment: 0:a/1:b gives 0:a, and 0:a gives the empty identity, which ends the
// climb in control(). An explicit id adds no slash of its own, as the host escapes it.
Identity parentOf(const Identity& identity) {
    auto slash = identity.rfind('/');
    return slash == std::string::npos ? Identity{} : identity.substr(0, slash);
}

// Values must be equal in full. A text query looks at what the node shows itself, so it matches
// the text inside a button rather than the button; hidden matters to label queries alone.
bool matches(const Node& node, const Query& query) {
    switch (query.by) {
    case Query::By::text: return ownText(node) == query.value;
    case Query::By::label: return !node.modifiers.accessibility.hidden && accessibilityLabel(node) == query.value;
    case Query::By::identifier: return node.modifiers.accessibility.identifier == query.value;
    case Query::By::identity: return node.identity == query.value;
    }
    return false;
}

std::string describeQuery(const Query& query) {
    switch (query.by) {
    case Query::By::text: return "no view shows the text \"" + query.value + "\"";
    case Query::By::label: return "no view is labelled \"" + query.value + "\"";
    case Query::By::identifier: return "no view has the identifier \"" + query.value + "\"";
    case Query::By::identity: return "no view is shown at " + query.value;
    }
    return "no such view";
}

} // namespace

std::string ownText(const Node& node) {
    if (auto* t = node.as<Text>()) return t->string;
    if (auto* l = node.as<Label>()) return l->title;
    // The value is the one the last commit read from the binding; the placeholder stands in while
    // it is empty.
    if (auto* f = node.as<TextField>()) return f->shown.empty() ? f->placeholder : f->shown;
    if (auto* s = node.as<Stepper>()) return s->title;
    if (auto* m = node.as<TimePicker>()) return m->title;
    if (auto* p = node.as<Picker>()) return p->title;
    if (auto* m = node.as<Menu>()) return m->title;
    if (auto* g = node.as<GroupBox>()) return g->title;
    if (auto* p = node.as<PresentedView>()) return p->title;
    return {};
}

std::string accessibilityLabel(const Node& node) {
    if (!node.modifiers.accessibility.label.empty()) return node.modifiers.accessibility.label;
    std::string out;
    collectText(node, out);
    return out;
}

std::vector<AccessibilityTrait> accessibilityTraits(const Node& node) {
    std::vector<AccessibilityTrait> traits;
    if (node.as<Button>() || node.as<Menu>()) traits.push_back(AccessibilityTrait::button);
    if (node.as<Link>()) traits.push_back(AccessibilityTrait::link);
    if (auto* t = node.as<Toggle>()) {
        traits.push_back(AccessibilityTrait::toggle);
        if (t->shown) traits.push_back(AccessibilityTrait::selected);
    }
    if (node.as<Image>()) traits.push_back(AccessibilityTrait::image);
    if (node.as<Text>()) traits.push_back(AccessibilityTrait::staticText);
    for (auto added : node.modifiers.accessibility.addedTraits)
        if (std::find(traits.begin(), traits.end(), added) == traits.end()) traits.push_back(added);
    // Removal comes last, so a trait that is both added and removed is absent.
    for (auto removed : node.modifiers.accessibility.removedTraits) std::erase(traits, removed);
    return traits;
}

std::vector<Identity> ViewDriver::findAll(const Query& query) const {
    std::vector<Identity> found;
    for (const Identity& identity : host_.identities()) {
        // A view that is leaving is still listed and can match; the host refuses input to it as
        // not shown.
        const Node* node = host_.find(identity);
        if (node && matches(*node, query)) found.push_back(identity);
    }
    return found;
}

std::expected<Identity, std::string> ViewDriver::find(const Query& query) const {
    auto all = findAll(query);
    if (all.empty()) return std::unexpected(describeQuery(query));
    return all.front();
}

// The pointer leads into the host's tree, so it must not be kept across a commit.
const Node* ViewDriver::node(const Query& query) const {
    auto found = find(query);
    return found ? host_.find(*found) : nullptr;
}

std::expected<Identity, std::string> ViewDriver::control(const Query& query) const {
    auto found = find(query);
    if (!found) return found;
    // Begins with the match itself, then climbs. Without a control on the way the match is
    // returned, so the host gives the reason for refusing it.
    for (Identity at = *found; !at.empty(); at = parentOf(at))
        if (const Node* n = host_.find(at); n && isControl(*n)) return at;
    return found;
}

std::expected<void, std::string> ViewDriver::settled(std::expected<void, InputError> result, const Identity& target) {
    // Runs after refused input too: the host call was made while this call's arguments were
    // evaluated.
    if (settle_) settle_();
    if (!result) return std::unexpected(std::string(describe(result.error())) + ": " + target);
    return {};
}

std::expected<void, std::string> ViewDriver::press(const Query& query) {
    auto target = control(query);
    if (!target) return std::unexpected(target.error());
    return settled(host_.press(*target), *target);
}

std::expected<void, std::string> ViewDriver::type(const Query& query, const std::string& text) {
    auto target = control(query);
    if (!target) return std::unexpected(target.error());
    return settled(host_.type(*target, text), *target);
}

std::expected<void, std::string> ViewDriver::setText(const Query& query, std::string text) {
    auto target = control(query);
    if (!target) return std::unexpected(target.error());
    return settled(host_.setText(*target, std::move(text)), *target);
}

std::expected<void, std::string> ViewDriver::key(Key key) {
    return settled(host_.key(key), key == Key::escape ? "Escape" : "Return");
}

std::expected<void, std::string> ViewDriver::choose(const Query& query, const std::string& option) {
    auto target = control(query);
    if (!target) return std::unexpected(target.error());
    std::string tag = option;
    if (const Node* n = host_.find(*target)) {
        // Tags win over texts: with tag a reading b and tag b reading c, choosing b takes the
        // second option. A string that is neither goes on as it is, and a picker or list answers
        // out of range.
        bool isTag = std::any_of(n->children.begin(), n->children.end(),
                                 [&](const Node& c) { return c.modifiers.tag == option; });
        if (!isTag)
            for (const auto& c : n->children)
                if (accessibilityLabel(c) == option) tag = c.modifiers.tag;
    }
    return settled(host_.choose(*target, tag), *target);
}

std::expected<void, std::string> ViewDriver::step(const Query& query, int steps) {
    auto target = control(query);
    if (!target) return std::unexpected(target.error());
    return settled(host_.step(*target, steps), *target);
}

std::expected<void, std::string> ViewDriver::setMinutes(const Query& query, int minutes) {
    auto target = control(query);
    if (!target) return std::unexpected(target.error());
    return settled(host_.setMinutes(*target, minutes), *target);
}

std::expected<void, std::string> ViewDriver::drag(const Query& query, const std::vector<Point>& translations) {
    auto target = control(query);
    if (!target) return std::unexpected(target.error());
    Point last;
    for (const Point& t : translations) {
        // Translations count from the start of the drag, so moves of 5 and then 7 are passed as 5
        // and 12. A refused change stops the drag without its end.
        if (auto changed = host_.dragChanged(*target, DragValue{{}, t, t}); !changed) return settled(changed, *target);
        if (settle_) settle_();
        last = t;
    }
    return settled(host_.dragEnded(*target, DragValue{{}, last, last}), *target);
}

bool ViewDriver::isEnabled(const Query& query) const {
    auto target = control(query);
    return target && host_.isEnabled(*target);
}

// A query for the text inside a toggle gives the toggle's traits; no match gives an empty list.
std::vector<AccessibilityTrait> ViewDriver::traits(const Query& query) const {
    const Node* n = nullptr;
    if (auto target = control(query)) n = host_.find(*target);
    return n ? accessibilityTraits(*n) : std::vector<AccessibilityTrait>{};
}

std::string ViewDriver::dump() const { return dumpHost(host_); }

} // namespace mirelund::platform::ui::testing
