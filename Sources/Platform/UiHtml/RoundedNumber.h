#pragma once

// Numbers as the pages write them: rounded, so that float noise never changes a page's bytes; never "-0", never a
// non-finite number (written as 0), no trailing zeros.

#include <string>

namespace mirelund::platform::ui::html {

// To two decimals: lengths, in CSS and on canvases.
void appendLength(std::string& out, double value);
[[nodiscard]] std::string roundedLength(double value);
// To five decimals: angles, fractions and the parts of a transform.
void appendFine(std::string& out, double value);

} // namespace mirelund::platform::ui::html
