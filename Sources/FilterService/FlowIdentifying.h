#pragma once

#include "MirelundCore/ResolvedApp.h"

#include <cstddef>
#include <span>

namespace mirelund::filter {

// Names the app behind an audit token (its 32-byte form). Callable from any thread, many at once.
class FlowIdentifying {
public:
    virtual ~FlowIdentifying() = default;
    [[nodiscard]] virtual AppIdentityAnswer resolve(std::span<const std::byte> token) = 0;
};

} // namespace mirelund::filter
