#pragma once

// Live queues and pools run on real threads; a test waits for them with a bound that only a hang reaches.

#include <chrono>
#include <future>

namespace mirelund::platform {

template <typename T>
[[nodiscard]] bool arrives(std::future<T>& future) {
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

} // namespace mirelund::platform
