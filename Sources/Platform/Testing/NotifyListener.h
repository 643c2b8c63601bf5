#pragma once

#include "Platform/Runtime/UniqueFd.h"

#include <string>

namespace mirelund::platform::testing {

// Hears what a service tells its manager: a datagram socket of the test's own, bound where NOTIFY_SOCKET points.
// Each receive waits at most a few seconds, so that a test whose service says nothing fails instead of hanging.
class NotifyListener {
public:
    struct Message {
        std::string text;
        // The descriptor that came with it, if any.
        UniqueFd descriptor;
    };

    // At an absolute path, or at an abstract name written with a leading '@'.
    explicit NotifyListener(std::string address);

    [[nodiscard]] const std::string& address() const { return address_; }
    // The next message; an empty one when none came in time.
    [[nodiscard]] Message receive();

private:
    std::string address_;
    UniqueFd socket_;
};

} // namespace mirelund::platform::testing
