#pragma once

#include "DaemonCore/BoundedProcess.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mirelund::daemon::testing {

// Stands in for the daemon's tool runner: records every invocation and answers with the result set for its
// executable and argument list, else with the one set for its executable, else with success and no output. It
// must outlive the runners it hands out.
class RecordingRunner {
public:
    void answer(const std::string& executable, BoundedProcess::Result result) {
        answers_[executable] = std::move(result);
    }

    void answer(const std::string& executable, std::vector<std::string> arguments, BoundedProcess::Result result) {
        answersByArguments_[{executable, std::move(arguments)}] = std::move(result);
    }

    [[nodiscard]] BoundedProcess::Runner runner() {
        return [this](const BoundedProcess::Invocation& invocation) {
            invocations_.push_back(invocation);
            const auto exact = answersByArguments_.find({invocation.executable, invocation.arguments});
            if (exact != answersByArguments_.end()) return exact->second;
            const auto found = answers_.find(invocation.executable);
            return found == answers_.end() ? BoundedProcess::Result{} : found->second;
        };
    }

    [[nodiscard]] const std::vector<BoundedProcess::Invocation>& invocations() const { return invocations_; }

private:
    std::map<std::string, BoundedProcess::Result> answers_;
    std::map<std::pair<std::string, std::vector<std::string>>, BoundedProcess::Result> answersByArguments_;
    std::vector<BoundedProcess::Invocation> invocations_;
};

} // namespace mirelund::daemon::testing
