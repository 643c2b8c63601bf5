#pragma once

#include <string_view>

namespace mirelund::app {

// The in-process notice posted after every schedule set the application adopted from a save, so that its
// observers read the new set from the schedule store.
inline constexpr std::string_view schedulesChanged = "com.example.mirelund.app.schedulesChanged";

} // namespace mirelund::app
