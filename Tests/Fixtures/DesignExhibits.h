#pragma once

// The design fixture page's exhibits, in the order the page shows them: each is a name (letters, digits and '-')
// and the view shown under it, in light and in dark. The browser test writes one screenshot per exhibit, so an
// exhibit is a new entry here and nothing else.

#include "Platform/Ui/Node.h"

#include <string>
#include <vector>

namespace mirelund::fixtures {

struct Exhibit {
    std::string name;
    platform::ui::Node view;
};

[[nodiscard]] std::vector<Exhibit> designExhibits();

} // namespace mirelund::fixtures
