#pragma once

#include "DaemonCore/PfctlPacketFilter.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {

// Stands in for the packet-filter tool: records every run and answers with the result canned for its argument
// list; a run without one succeeds with no output.
class RecordingPfctl {
public:
    using Arguments = std::vector<std::string>;

    struct Invocation {
        Arguments arguments;
        std::optional<std::string> input;

        bool operator==(const Invocation&) const = default;
    };

    void answer(Arguments arguments, PfctlPacketFilter::Result result) {
        answers_.insert_or_assign(std::move(arguments), std::move(result));
    }

    // Called at each run, before it is answered, so a test can look at the world as the tool would see it.
    std::function<void(const Invocation&)> onRun;

    [[nodiscard]] PfctlPacketFilter::Run runner() {
        return [this](const Arguments& arguments, const std::optional<std::string>& input) {
            invocations.push_back({arguments, input});
            if (onRun) onRun(invocations.back());
            const auto canned = answers_.find(arguments);
            return canned == answers_.end() ? PfctlPacketFilter::Result{} : canned->second;
        };
    }

    std::vector<Invocation> invocations;

private:
    std::map<Arguments, PfctlPacketFilter::Result> answers_;
};

inline void PrintTo(const RecordingPfctl::Invocation& invocation, std::ostream* out) {
    for (const auto& argument : invocation.arguments) *out << argument << ' ';
    if (invocation.input) *out << "<<< " << *invocation.input;
}

} // namespace mirelund::daemon::testing
