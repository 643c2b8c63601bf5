#pragma once

// A disclosure group whose chevron sits at the trailing edge: a plain button spanning the row (label, at least
// 6 points of space, the chevron in the second caption font and secondary style) that takes clicks over its
// whole rectangle, the chevron pointing right while collapsed and turned a quarter turn (down) while expanded;
// below it the content, only while expanded. A press toggles the expanded state, animated with `Motion::swap()`.
// The expanded state is the caller's binding, or else kept by the group's identity, collapsed at first.
//
//     Node more = disclosureGroup(text("Advanced"), {advancedRows});

#include "Platform/Ui/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace mirelund::design {

struct TrailingChevronDisclosureStyle {
    std::shared_ptr<const platform::ui::Node> label;
    std::shared_ptr<const std::vector<platform::ui::Node>> content;
    std::optional<platform::Binding<bool>> isExpanded;

    bool operator==(const TrailingChevronDisclosureStyle& other) const {
        return label == other.label && content == other.content &&
               isExpanded.has_value() == other.isExpanded.has_value();
    }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node disclosureGroup(platform::ui::Node label, std::vector<platform::ui::Node> content,
                                                 std::optional<platform::Binding<bool>> isExpanded = std::nullopt);

} // namespace mirelund::design
