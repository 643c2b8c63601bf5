#include "MirelundCore/BreakPattern.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/SessionLimits.h"

#include <cmath>

namespace mirelund {
namespace {

bool isWithinSessionRange(double value) {
    return std::isfinite(value) && value >= 0 && value <= SessionLimits::maximum;
}

bool isWholeMinutes(double seconds) { return std::fmod(seconds, 60) == 0; }

} // namespace

bool BreakPattern::isWithinBounds() const { return every >= 60 && rest >= 60 && rest <= longestRest && every >= rest; }

bool BreakPattern::isSavable() const { return isWithinBounds() && isWholeMinutes(every) && isWholeMinutes(rest); }

std::vector<BreakWindow> BreakPattern::windows(double duration, double offset) const {
    std::vector<BreakWindow> result;
    if (!isWithinBounds() || !std::isfinite(duration) || duration > SessionLimits::maximum ||
        !isWithinSessionRange(offset))
        return result;
    for (int k = 1;; ++k) {
        const double start = k * every + (k - 1) * rest - offset;
        if (start >= duration) break;
        if (start > 0 && start + 2 * rest <= duration) result.push_back(BreakWindow{start, rest});
    }
    return result;
}

bool BreakPattern::fits(double duration) const {
    const auto count = windows(duration, 0).size();
    return count >= 1 && count <= maxWindows;
}

Json JsonCodec<BreakWindow>::encode(const BreakWindow& window) {
    return ObjectWriter().field("start", window.start).field("length", window.length).done();
}

Decoded<BreakWindow> JsonCodec<BreakWindow>::decode(const Json& json) {
    ObjectReader reader(json);
    BreakWindow window{.start = reader.required<double>("start"), .length = reader.required<double>("length")};
    return reader.finish(window);
}

Json JsonCodec<BreakPattern>::encode(const BreakPattern& pattern) {
    return ObjectWriter().field("every", pattern.every).field("rest", pattern.rest).done();
}

Decoded<BreakPattern> JsonCodec<BreakPattern>::decode(const Json& json) {
    ObjectReader reader(json);
    BreakPattern pattern{.every = reader.required<double>("every"), .rest = reader.required<double>("rest")};
    return reader.finish(pattern);
}

} // namespace mirelund
