#pragma once

// The look of the set-up form's sections: the title over the content (leading, 6 points apart), the title
// semibold in the secondary style and marked as a header, in `WindowFont::windowNote()` in the app window and
// the caption font in the popover; the whole in a section box.
//
//     Node lists = setupSection("Block", {listPicker, sitesOnlyNote});

#include "Platform/Ui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace mirelund::design {

// Reads `usesWindowLayout` where it is shown; the content is held by address, so each new section is a new value.
struct SetupSectionStyle {
    std::string title;
    std::shared_ptr<const std::vector<platform::ui::Node>> content;

    bool operator==(const SetupSectionStyle& other) const { return title == other.title && content == other.content; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node setupSection(std::string title, std::vector<platform::ui::Node> content);

} // namespace mirelund::design
