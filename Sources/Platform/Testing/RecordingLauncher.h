#pragma once

#include "Platform/Workspace/ApplicationLauncher.h"

#include <string>
#include <vector>

namespace mirelund::platform::testing {

// A launcher that starts nothing: it keeps each launch as one argument vector, the program first, and answers
// its completion at once with process 100 and up (on a pipe that leads nowhere), or with `failure` when one is set.
class RecordingLauncher final : public ApplicationLauncher {
public:
    std::vector<std::vector<std::string>> launches;
    std::optional<LaunchError> failure;

    void launch(const std::filesystem::path& executable, std::vector<std::string> arguments,
                LaunchCompletion completion) override {
        arguments.insert(arguments.begin(), executable.string());
        launches.push_back(std::move(arguments));
        if (failure) completion(std::unexpected(*failure));
        else completion(static_cast<pid_t>(99 + launches.size()));
    }
    void launchOnPipe(const std::filesystem::path& executable, std::vector<std::string> arguments,
                      PipedLaunchCompletion completion) override {
        launch(executable, std::move(arguments), [&completion](std::expected<pid_t, LaunchError> launched) {
            if (launched) completion(PipedProcess{.pid = *launched});
            else completion(std::unexpected(launched.error()));
        });
    }
};

} // namespace mirelund::platform::testing
