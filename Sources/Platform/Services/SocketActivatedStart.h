#pragma once

#include "Platform/Process/Subprocess.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mirelund::platform {

// Starts `program` as a service manager starts a socket-activated service: `sockets` on descriptors 3, 4, … in
// their order, with LISTEN_FDS their count and LISTEN_PID the new process's own number in its environment (neither
// when there are no sockets), and `after` on the descriptors that follow them. Every other descriptor past the
// standard three is closed in the new process, and it starts with no signal blocked; the caller's descriptors and
// signal mask are left as they were. `environment` is the new process's whole environment; LISTEN_* entries of
// its own are dropped.
//
// Answers the new process's id once it runs `program`; the caller reaps it. When the program could not be run,
// the process is reaped here and the error names the step that failed.
[[nodiscard]] std::expected<pid_t, ProcessError>
startSocketActivated(const std::filesystem::path& program, std::vector<std::string> arguments,
                     std::vector<std::string> environment, std::span<const int> sockets, std::span<const int> after);

} // namespace mirelund::platform
