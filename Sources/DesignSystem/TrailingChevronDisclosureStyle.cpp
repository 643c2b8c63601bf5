/*
 * Turns a label and its content into a row button with the content below it. `disclosureGroup`
 * puts both behind shared pointers and wraps them in the view; `body` reads the expanded flag
 * once, then uses it for the chevron's angle, the content and both animations. The button writes
 * the same binding that `body` reads.
 */
#include "DesignSystem/TrailingChevronDisclosureStyle.h"

#include "DesignSystem/Motion.h"

#include <numbers>

namespace mirelund::design {

using namespace platform::ui;

Node TrailingChevronDisclosureStyle::body(ViewContext& context) const {
    platform::Binding<bool> expanded = isExpanded ? *isExpanded : context.state("isExpanded", false).binding();
    const bool shown = expanded.get();
    Node row = hstack(VerticalAlignment::center, 6,
                      {Node(*label), spacer(6),
                       symbol("chevron.right")
                           .font(platform::ui::Font{TextStyle::caption2})
                           .foregroundStyle(HierarchicalStyle::secondary)
                           .rotationEffect(shown ? std::numbers::pi / 2 : 0)
                           .animation(Motion::swap(), shown)})
                   .contentShape(Rectangle{});
    std::vector<Node> parts;
    // The press reads the binding again rather than using `shown`, so it flips the value as it
    // stands at that moment.
    parts.push_back(
        button(std::move(row), [expanded] { expanded.set(!expanded.get()); }).buttonStyle(ButtonStyle::plain));
    if (shown) {
        Node body = vstack(HorizontalAlignment::leading, 0, std::vector<Node>(content->begin(), content->end()));
        parts.push_back(std::move(body).id("content"));
    }
    return vstack(HorizontalAlignment::leading, 0, std::move(parts)).animation(Motion::swap(), shown);
}

Node disclosureGroup(Node label, std::vector<Node> content, std::optional<platform::Binding<bool>> isExpanded) {
    // Equality compares these pointers, not the nodes behind them, so groups from two calls differ
    // even with equal labels.
    return view(TrailingChevronDisclosureStyle{std::make_shared<const Node>(std::move(label)),
                                               std::make_shared<const std::vector<Node>>(std::move(content)),
                                               std::move(isExpanded)});
}

} // namespace mirelund::design
