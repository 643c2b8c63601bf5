#pragma once

// Runs one intent call for the command: asks the user's running Mirelund, starting it without a window when
// none runs, and turns the outcome into what the person sees and the exit status scripts read.

#include "Platform/Intents/IntentCaller.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace mirelund::command {

// Exit statuses: the answer; a refusal or anything that kept Mirelund from answering; a usage error.
inline constexpr int kAnswered = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;

// The launch argument that makes Mirelund settle in the background without opening its window.
inline constexpr std::string_view kHiddenArgument = "--hidden";

struct CommandSurroundings {
    std::filesystem::path controlFolder;
    // Starts Mirelund hidden; false with nothing started when it cannot.
    std::function<bool()> startApplication;
    // Whether the person can be asked (a terminal), and asking them.
    bool canAsk = false;
    platform::IntentAsk ask;
    std::ostream& out;
    std::ostream& err;
};

[[nodiscard]] int runIntent(const platform::IntentCall& call, const CommandSurroundings& surroundings);

// Mirelund beside this program, started detached from it with `kHiddenArgument`, its output discarded.
[[nodiscard]] bool startHidden(const std::filesystem::path& program);

} // namespace mirelund::command
