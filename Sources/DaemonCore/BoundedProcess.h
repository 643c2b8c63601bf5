#pragma once

#include "Platform/Process/Subprocess.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The only way the daemon runs a tool. A run never fails and never hangs the daemon: whatever happens, it
// comes back within the time-out (twice the time-out when the tool ends but something it started holds its
// output open; the time-out and one second when the tool has to be ended) with a result whose status says
// what happened. Runs may happen on several threads at once; each has its own child and pipes.
namespace mirelund::daemon::BoundedProcess {

struct Result {
    // The tool could not be started; `output` says why.
    static constexpr std::int32_t couldNotStart = -1;
    // The tool did not end within the time-out and was ended; `output` names it and the time-out.
    static constexpr std::int32_t timedOut = -2;

    // 0 for success; otherwise the exit status, the number of the signal that ended the tool, or one of the
    // two values above.
    std::int32_t status = 0;
    // Standard output and standard error as the tool interleaved them, read as UTF-8 with U+FFFD for what is
    // not; or why there is none.
    std::string output;
    // The tool printed more than platform::Subprocess::outputLimit bytes and `output` holds only the first of
    // them; a caller that needs the whole listing must not take it for one.
    bool outputCut = false;

    bool operator==(const Result&) const = default;
};

// Seconds; every caller in the daemon uses it.
inline constexpr double defaultTimeout = 10;

// One run: the executable by path (no shell, no search path) and its arguments exactly as given. Without
// input the tool reads end of file at once; input it does not read is dropped. `timeout` is finite and not
// negative.
struct Invocation {
    std::string executable;
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    double timeout = defaultTimeout;

    bool operator==(const Invocation&) const = default;
};

// Blocks the calling thread until the tool has ended or been ended. A tool past its time-out gets SIGTERM and,
// if it is still there a second later, SIGKILL; whatever it printed is then dropped. The tool itself never
// outlives the call. Input the tool does not read never ends the daemon with SIGPIPE, whatever the daemon does
// with that signal.
[[nodiscard]] Result run(const Invocation& invocation);

// How engines run tools: `run` in the daemon, a recording substitute in tests.
using Runner = std::function<Result(const Invocation&)>;

// A started tool as the bounded wait sees it; the live form is a platform::Subprocess.
class RunningTool {
public:
    virtual ~RunningTool() = default;
    // Waits at most `seconds` for `goal`; true when it was reached. A wait that cannot go on counts as not
    // reached, so the tool is then ended rather than waited on for ever.
    [[nodiscard]] virtual bool waitFor(platform::PumpGoal goal, double seconds) = 0;
    virtual void signal(int signalNumber) = 0;
    // How the tool ended; asked only after it has.
    [[nodiscard]] virtual std::int32_t status() const = 0;
    // The raw bytes it printed so far, and whether some were dropped for being too many.
    [[nodiscard]] virtual std::string output() const = 0;
    [[nodiscard]] virtual bool outputCut() const = 0;
};

// The waiting half of `run`: waits for a started tool within `timeout`, ends it if it overstays, and reports.
[[nodiscard]] Result boundedWait(RunningTool& tool, std::string_view executable, double timeout);

} // namespace mirelund::daemon::BoundedProcess
