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
//
// `launchOnPipe` starts a process that must not outlive its starter, such as a browser window: besides the
// above, the process reads its descriptor 3 and writes its descriptor 4, the two ends of a pipe pair whose other
// ends the starter holds (Chromium's `--remote-debugging-pipe`). The starter's ends are close-on-exec, so no
// other program it starts inherits them and the process itself holds no copy, and the kernel closes them when the
// starter ends, however it ends: quitting, a signal, a crash, SIGKILL. A process that ends at the end of its input
// thus ends with its starter, or as soon as the starter drops `input`. One that ignores its input is not ended
// by this: its starter kills it.

#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/UniqueFd.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::platform {

struct LaunchError {
    std::string call;    // the step that failed
    std::string subject; // the executable
    int code = 0;        // errno

    // For example "execve /opt/Mirelund.app/Contents/MacOS/Mirelund: No such file or directory".
    [[nodiscard]] std::string describe() const;
    bool operator==(const LaunchError&) const = default;
};

using LaunchCompletion = std::move_only_function<void(std::expected<pid_t, LaunchError>)>;

// A process started on a pipe pair of the starter's; dropping it closes the pipes.
struct PipedProcess {
    pid_t pid = 0;
    UniqueFd input{};  // written here, read by the process on its descriptor 3
    UniqueFd output{}; // written by the process on its descriptor 4, read here
};

using PipedLaunchCompletion = std::move_only_function<void(std::expected<PipedProcess, LaunchError>)>;

class ApplicationLauncher {
public:
    virtual ~ApplicationLauncher() = default;
    // `arguments` follow the executable's path in the new process's argument list.
    virtual void launch(const std::filesystem::path& executable, std::vector<std::string> arguments,
                        LaunchCompletion completion) = 0;
    // A launcher that starts nothing on a pipe (the keeper's, which opens no window) refuses with ENOTSUP.
    virtual void launchOnPipe(const std::filesystem::path& executable, std::vector<std::string> arguments,
                              PipedLaunchCompletion completion);
};

// The live form. Launches run one at a time on `queue`, which runs the completions too; the caller's
// environment is passed on.
class DetachedLauncher final : public ApplicationLauncher {
public:
    explicit DetachedLauncher(std::unique_ptr<SerialQueue> queue);
    void launch(const std::filesystem::path& executable, std::vector<std::string> arguments,
                LaunchCompletion completion) override;
    void launchOnPipe(const std::filesystem::path& executable, std::vector<std::string> arguments,
                      PipedLaunchCompletion completion) override;

    // The launches themselves, on the calling thread; each blocks only until the new process has executed or
    // failed to.
    [[nodiscard]] static std::expected<pid_t, LaunchError> launchNow(const std::filesystem::path& executable,
                                                                     const std::vector<std::string>& arguments);
    [[nodiscard]] static std::expected<PipedProcess, LaunchError>
    launchOnPipeNow(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

private:
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace mirelund::platform
