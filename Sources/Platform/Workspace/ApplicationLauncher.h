#pragma once

// Starts an application's executable on its own: in a session of its own (so no terminal or process group of
// the starter reaches it), with standard input, output and error on /dev/null, no descriptor of the starter's
// beyond those, and reparented away from the starter, which therefore never has to reap it. Nothing is brought
// to the front; this system has no window to raise at a launch. Each call starts a new process, even when the
// application already runs: deciding whether to start it is the caller's business.
//
// The completion says whether the executable was started, known from a close-on-exec pipe, so a failed exec
// is reported with its errno rather than taken for a quick exit. It runs exactly once, on the launcher's own
// queue, never on the caller's: the caller hands it to its own queue.

#include "Platform/Runtime/SerialQueue.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::platform {

struct LaunchError {
    std::string call;     // the step that failed
    std::string subject;  // the executable
    int code = 0;         // errno

    // For example "execve /opt/Mirelund.app/Contents/MacOS/Mirelund: No such file or directory".
    [[nodiscard]] std::string describe() const;
    bool operator==(const LaunchError&) const = default;
};

using LaunchCompletion = std::move_only_function<void(std::expected<pid_t, LaunchError>)>;

class ApplicationLauncher {
public:
    virtual ~ApplicationLauncher() = default;
    // `arguments` follow the executable's path in the new process's argument list.
    virtual void launch(const std::filesystem::path& executable, std::vector<std::string> arguments,
                        LaunchCompletion completion) = 0;
};

// The live form. Launches run one at a time on `queue`, which runs the completions too; the caller's
// environment is passed on.
class DetachedLauncher final : public ApplicationLauncher {
public:
    explicit DetachedLauncher(std::unique_ptr<SerialQueue> queue);
    void launch(const std::filesystem::path& executable, std::vector<std::string> arguments,
                LaunchCompletion completion) override;

    // The launch itself, on the calling thread; blocks only until the new process has executed or failed to.
    [[nodiscard]] static std::expected<pid_t, LaunchError> launchNow(const std::filesystem::path& executable,
                                                                     const std::vector<std::string>& arguments);

private:
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace mirelund::platform
