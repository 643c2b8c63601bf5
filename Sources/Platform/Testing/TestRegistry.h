#pragma once

// A registry for tests: dependency values of any context on a virtual main queue, whose reported issues the
// test reads back, and a way to run a task on that main queue, where shared models are made, to its end.

#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TaskProbe.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirelund::platform::testing {

struct TestRegistry {
    ManualClock clock;
    std::unique_ptr<SerialQueue> queue = clock.makeQueue("main");
    TaskQueue main{*queue};
    std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();

    [[nodiscard]] DependencyValues values(DependencyContext context) {
        return DependencyValues({context, *queue, main, reportingTo(Logger(sink, "tests", "issues"))});
    }
    [[nodiscard]] std::vector<std::string> issues() const { return sink->messages(LogLevel::fault); }

    // Runs `task` on the main queue until it ends; a task still waiting then fails the test with an exception.
    template <class T>
    [[nodiscard]] T onMain(boost::asio::awaitable<T> task) {
        TaskProbe<T> probe(main, std::move(task));
        clock.runReady();
        if (!probe.value()) throw std::logic_error("the task on the main queue did not end");
        return *probe.value();
    }
};

} // namespace mirelund::platform::testing
