#pragma once

#include <exception>

namespace mirelund::platform {

// True if `failure` is how an awaitable reports that its task was cancelled: `boost::asio::error::operation_aborted`,
// alone or as the first of several.
[[nodiscard]] bool isCancellation(const std::exception_ptr& failure);

} // namespace mirelund::platform
