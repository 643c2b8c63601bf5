#pragma once

#include <string>

namespace mirelund::app {

// How a daemon connection stands, as its observer hears it. Only losses are reported: `failed` with a
// sentence for people, or `disconnected`; nothing reports `connected`.
struct DaemonConnectionState {
    enum class Kind { failed, disconnected, connected };

    Kind kind = Kind::disconnected;
    std::string sentence; // for `failed` only

    bool operator==(const DaemonConnectionState&) const = default;
};

} // namespace mirelund::app
