#pragma once

// Corner radii, in points, shared by the looks that frame content, so a box, a question and a sheen line up.

namespace mirelund::design {

struct Radius {
    Radius() = delete;
    // The section box, the question edge and the update banner's sheen.
    static constexpr double section = 8;
};

} // namespace mirelund::design
