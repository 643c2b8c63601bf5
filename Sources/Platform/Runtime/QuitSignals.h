#pragma once

// SIGTERM and SIGINT as a request to quit, heard on the main queue: the session's logout, `kill` and Ctrl-C
// all end the application through its own quit path, so its windows close and its address file goes.

#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/UniqueFd.h"

#include <expected>
#include <functional>
#include <string>

namespace mirelund::platform {

class QuitSignals {
public:
    // Blocks the two signals in the calling thread, which every thread started after inherits: call it first
    // thing in main. Programs started later get a clear mask from their launchers.
    [[nodiscard]] static std::expected<QuitSignals, std::string> block();

    // Calls `quit` on `main` at each signal, until this is destroyed.
    [[nodiscard]] std::expected<void, std::string> listen(SerialQueue& main, std::function<void()> quit);

private:
    explicit QuitSignals(UniqueFd descriptor) : descriptor_(std::move(descriptor)) {}

    UniqueFd descriptor_;
    Cancellable watch_;
};

} // namespace mirelund::platform
