#include "DesignSystem/Overlapping.h"

namespace mirelund::design {

using namespace platform::ui;

Node overlapping(std::vector<Node> items, double side, double step) {
    const std::size_t count = items.size();
    // A depth stack draws its last child on top, so the first item goes last.
    std::vector<Node> drawn;
    drawn.reserve(count);
    for (std::size_t i = count; i-- > 0;) drawn.push_back(std::move(items[i]).offset(step * static_cast<double>(i), 0));
    const double width = count == 0 ? 0 : side + step * static_cast<double>(count - 1);
    return zstack(Alignment::leading(), std::move(drawn)).frame(width, side, Alignment::leading());
}

} // namespace mirelund::design
