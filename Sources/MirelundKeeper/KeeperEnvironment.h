#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Workspace/ApplicationLauncher.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace mirelund::keeper {

// What the keeper takes from the process it runs in. The program builds the live one; a test builds one over
// a virtual clock, a sandbox root and stand-ins, and runs the very same keeper.
struct KeeperEnvironment {
    // Everything the keeper does runs here: its ticks, the exit of the watched application, the end of an open.
    platform::SerialQueue& mainQueue;
    // The wall clock for the marks the application writes; the continuous clock for the keeper's own waits.
    const TimeSource& clock;
    // Whether the apps-blocked marker exists now.
    std::function<bool()> markerExists;
    // One key of the application's preferences domain, read afresh at each call; absent when the domain or
    // the key is missing or unreadable.
    std::function<std::optional<Json>(std::string_view key)> readAppPreference;
    // The process of the running application as it answers on its control socket; nothing when none answers.
    // The application hides its executable, so the process table cannot tell it.
    std::function<std::optional<pid_t>()> runningApplication;
    // Whether a process identifier still names a process (platform::processExists in the program).
    std::function<bool(pid_t)> isAlive;
    // Runs the handler on `mainQueue` once the process has ended, until the handle is dropped.
    std::function<std::expected<platform::Cancellable, platform::WatchError>(pid_t, platform::Work onExit)> watchExit;
    // Starts the application; must outlive the keeper.
    platform::ApplicationLauncher& launcher;
    // The application's executable.
    std::filesystem::path application;
    // Ends the process with this status; does not come back in the program.
    std::function<void(int status)> exitProcess;
    std::shared_ptr<platform::LogSink> logSink;
};

} // namespace mirelund::keeper
