#pragma once

#include <cstddef>

namespace mirelund {

// Folds the hash of the next field into the hash of those before it, so that fields in a different order
// hash differently.
[[nodiscard]] constexpr std::size_t hashCombine(std::size_t seed, std::size_t next) {
    return seed ^ (next + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace mirelund
