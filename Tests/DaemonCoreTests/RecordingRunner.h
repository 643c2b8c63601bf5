#pragma once

#include "DaemonCore/BoundedProcess.h"

#include <map>
#include <string>
#include <vector>

namespace mirelund::daemon::testing {

// Stands in for the daemon's tool runner: records every invocation and answers with the result set for its
// executable, success with no output by default. It must outlive the runners it hands out.
class RecordingRunner {
public:
    void answer(const std::string& executable, BoundedProcess::Result result) {
        answers_[executable] = std::move(result);
    }

    [[nodiscard]] BoundedProcess::Runner runner() {
        return [this](const BoundedProcess::Invocation& invocation) {
            invocations_.push_back(invocation);
            const auto found = answers_.find(invocation.executable);
            return found == answers_.end() ? BoundedProcess::Result{} : found->second;
        };
    }

    [[nodiscard]] const std::vector<BoundedProcess::Invocation>& invocations() const { return invocations_; }

private:
    std::map<std::string, BoundedProcess::Result> answers_;
    std::vector<BoundedProcess::Invocation> invocations_;
};

} // namespace mirelund::daemon::testing
