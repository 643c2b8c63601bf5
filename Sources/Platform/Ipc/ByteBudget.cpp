/*
 * Reserves bytes with a compare-and-swap loop that checks the limit again after losing a race.
 */
#include "Platform/Ipc/ByteBudget.h"

namespace mirelund::platform {

bool ByteBudget::take(std::size_t bytes) {
    auto used = used_.load();
    do {
        // Subtracting avoids the overflow that used + bytes could have with a huge request.
        if (bytes > limit_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

} // namespace mirelund::platform
