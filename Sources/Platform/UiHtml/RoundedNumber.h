#pragma once

// Numbers as the pages write them: rounded, so that float noise never changes a page's bytes; never "-0", no
// trailing zeros, and always a plain decimal that JSON and CSS both read. A number is held within
// ±`kLargestWrittenNumber`, far past any length a page lays out or any angle a drawing turns through; one that
// is not finite is written 0.

#include <string>

namespace mirelund::platform::ui::html {

inline constexpr double kLargestWrittenNumber = 1e9;

// To two decimals: lengths, in CSS and on canvases.
void appendLength(std::string& out, double value);
[[nodiscard]] std::string roundedLength(double value);
// To five decimals: angles, fractions and the parts of a transform.
void appendFine(std::string& out, double value);

} // namespace mirelund::platform::ui::html
