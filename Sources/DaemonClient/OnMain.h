#pragma once

#include "DaemonClient/DaemonConnectionError.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Runtime/Spawnable.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace mirelund::app {

// Runs `work` (a coroutine function) as a task of the main queue and awaits it from wherever the caller runs;
// cancelling the caller cancels it.
template <class Work>
[[nodiscard]] auto onMain(const platform::TaskQueue& main, Work work) {
    return boost::asio::co_spawn(
        main.executor(), [work = std::move(work)]() mutable { return platform::spawnable(work()); },
        boost::asio::use_awaitable);
}

// The answer of an operation that a test or preview form left unsupplied: reported, then failed.
template <class T>
[[nodiscard]] boost::asio::awaitable<DaemonResult<T>> unimplemented(IssueReporter reportIssue, std::string operation) {
    if (reportIssue) reportIssue(unimplementedIssue(operation));
    co_return std::unexpected(DaemonRequestError(UnimplementedOperation{std::move(operation)}));
}

} // namespace mirelund::app
