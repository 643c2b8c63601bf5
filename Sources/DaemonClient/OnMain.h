#pragma once

#include "DaemonClient/DaemonConnectionError.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Runtime/Spawnable.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace mirelund::app {

namespace detail {

// Calls `work` in the task's first step, on the main queue, and holds it for as long as what it started runs.
template <class Work, class T = typename std::invoke_result_t<Work&>::value_type>
boost::asio::awaitable<T> calledOnMain(Work work) {
    auto working = work();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(working);
    } else {
        co_return co_await std::move(working);
    }
}

} // namespace detail

// Runs `work` (a coroutine function) as a task of the main queue and awaits it from wherever the caller runs;
// cancelling the caller cancels it.
template <class Work>
[[nodiscard]] auto onMain(const platform::TaskQueue& main, Work work) {
    auto called = detail::calledOnMain(std::move(work));
    return platform::spawnTask(main.executor(), std::move(called), boost::asio::use_awaitable);
}

// The answer of an operation that a test or preview form left unsupplied: reported, then failed.
template <class T>
[[nodiscard]] boost::asio::awaitable<DaemonResult<T>> unimplemented(IssueReporter reportIssue, std::string operation) {
    if (reportIssue) reportIssue(unimplementedIssue(operation));
    co_return std::unexpected(DaemonRequestError(UnimplementedOperation{std::move(operation)}));
}

} // namespace mirelund::app
