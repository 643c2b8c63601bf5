#include "FilterService/FittedReport.h"

#include "MirelundCore/Coding/Json.h"

#include <vector>

namespace mirelund::filter {
namespace {

[[nodiscard]] bool fits(const FilterReport& report) {
    return encodeJsonText(report).size() <= FilterReport::maxEncodedSize;
}

} // namespace

FilterReport fittedReport(FilterReport report) {
    if (fits(report) || !report.detail) return report;
    const auto detail = std::move(*report.detail);
    // Where each UTF-8 character ends, so that none is split; escapes make the JSON of a character longer than
    // its bytes, so the longest prefix that fits is searched for rather than computed.
    std::vector<std::size_t> ends{0};
    for (std::size_t i = 1; i <= detail.size(); ++i) {
        if (i == detail.size() || (static_cast<unsigned char>(detail[i]) & 0xC0) != 0x80) ends.push_back(i);
    }
    std::size_t low = 0;                // a prefix of this many characters fits (none always does, or nothing can)
    std::size_t high = ends.size() - 1; // and of this many does not
    while (high - low > 1) {
        const auto middle = low + (high - low) / 2;
        report.detail = detail.substr(0, ends[middle]);
        (fits(report) ? low : high) = middle;
    }
    report.detail = detail.substr(0, ends[low]);
    return report;
}

} // namespace mirelund::filter
