#include "Platform/UiHtml/RoundedNumber.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

namespace mirelund::platform::ui::html {
namespace {

// Written from the rounded integer, which is several times quicker than formatting a double; a number too large
// for that is formatted as a double.
void appendRounded(std::string& out, double value, int digits, long long scale) {
    if (!std::isfinite(value)) value = 0;
    const double scaled = std::round(value * static_cast<double>(scale));
    if (!(std::abs(scaled) < 1e15)) {
        fmt::format_to(std::back_inserter(out), "{}", scaled / static_cast<double>(scale));
        return;
    }
    long long n = static_cast<long long>(scaled);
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
