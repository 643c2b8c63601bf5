#pragma once

#include <expected>
#include <string>

namespace mirelund::platform {

// Why this process could not be made non-dumpable.
struct NonDumpableError {
    int code = 0; // errno of prctl

    // For example "prctl PR_SET_DUMPABLE: Invalid argument".
    [[nodiscard]] std::string describe() const;
    bool operator==(const NonDumpableError&) const = default;
};

// From now on, the user who started this process can no longer attach a debugger to it or read or write its
// memory; only root can. Every program of ours that a user runs and that a root peer trusts calls it first
// thing, so that no one can steer it after the peer has checked it. A tracer attached before the call stays
// attached: root peers refuse a traced process for that reason. It also stops core dumps, and it lasts until
// the process runs another program.
[[nodiscard]] std::expected<void, NonDumpableError> makeNonDumpable();

} // namespace mirelund::platform
