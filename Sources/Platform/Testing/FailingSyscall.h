#pragma once

// A failing disk or kernel for one system call, as a test needs it to reach the failure paths a real machine
// seldom takes: `body` runs in a forked child in which every call of `syscall` fails with `error` (a seccomp
// filter), and the answer is what `body` answered there. The child shares nothing with the test but the file
// system, so `body` checks in the child and the test looks at the files afterwards.

#include <functional>
#include <span>

namespace mirelund::platform::testing {

[[nodiscard]] bool holdsWhileFailing(long syscall, int error, const std::function<bool()>& body);

// One system call that a file write makes, failing as a failing disk fails it.
struct FailingCall {
    const char* name;
    long syscall;
    int error;
};
// Every call a write through a temporary file may make, in turn: opening, writing, flushing, setting mode and
// owner, renaming and unlinking.
[[nodiscard]] std::span<const FailingCall> writeFailures();

} // namespace mirelund::platform::testing
