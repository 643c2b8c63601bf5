#include "Platform/UiHtml/RoundedNumber.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace mirelund::platform::ui::html {
namespace {

// Written from the rounded integer, which is several times quicker than formatting a double. Held to the
// written range first, so the scaled number always fits (1e9 at five decimals is 1e14) and never overflows.
void appendRounded(std::string& out, double value, int digits, long long scale) {
    if (!std::isfinite(value)) value = 0;
    value = std::clamp(value, -kLargestWrittenNumber, kLargestWrittenNumber);
    long long n = std::llround(value * static_cast<double>(scale));
    if (n < 0) {
        out += '-';
        n = -n;
    }
    fmt::format_to(std::back_inserter(out), "{}", n / scale);
    long long fraction = n % scale;
    if (fraction == 0) return;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    fmt::format_to(std::back_inserter(out), ".{:0{}}", fraction, digits);
}

} // namespace

void appendLength(std::string& out, double value) { appendRounded(out, value, 2, 100); }

std::string roundedLength(double value) {
    std::string out;
    appendLength(out, value);
    return out;
}

void appendFine(std::string& out, double value) { appendRounded(out, value, 5, 100'000); }

} // namespace mirelund::platform::ui::html
