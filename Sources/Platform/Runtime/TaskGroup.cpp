#include "Platform/Runtime/TaskGroup.h"

#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/Suspended.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace mirelund::platform {

namespace {

[[nodiscard]] std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

} // namespace

struct TaskGroup::State {
    // A task of the group. Its signal must outlive the task, whose cancellation state hangs on it, so it goes
    // only when the task has reported its end.
    struct Child {
        std::string name;
        boost::asio::cancellation_signal signal;
        bool cancelRequested = false;

        void cancel() {
            cancelRequested = true;
            signal.emit(boost::asio::cancellation_type::terminal);
        }
    };

    explicit State(Logger log) : logger(std::move(log)) {}

    Logger logger;
    bool cancelled = false;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, std::unique_ptr<Child>> children;
    std::vector<detail::Suspended<>> joiners;

    void cancelAll() {
        cancelled = true;
        // Collected first: a cancellation may end other work at once, which must not disturb this walk.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, child] : children) ids.push_back(id);
        for (auto id : ids) {
            if (auto found = children.find(id); found != children.end()) found->second->cancel();
        }
    }

    void ended(std::uint64_t id, const std::exception_ptr& failure) {
        auto child = children.extract(id);
        if (failure && !(child.mapped()->cancelRequested && isCancellation(failure))) {
            logger.error("task " + child.mapped()->name + " failed: " + describe(failure));
        }
        if (!children.empty()) return;
        for (auto& joiner : std::exchange(joiners, {})) joiner.resume({});
    }
};

TaskGroup::TaskGroup(const TaskQueue& tasks, Logger logger)
    : executor_(tasks.executor()), state_(std::make_shared<State>(std::move(logger))) {}

TaskGroup::~TaskGroup() { state_->cancelAll(); }

void TaskGroup::spawn(std::string name, boost::asio::awaitable<void> task) {
    const auto id = state_->nextId++;
    auto& child = *state_->children.emplace(id, std::make_unique<State::Child>()).first->second;
    child.name = std::move(name);
    boost::asio::co_spawn(executor_, std::move(task),
                   boost::asio::bind_cancellation_slot(child.signal.slot(), [state = state_, id](std::exception_ptr failure) {
                       state->ended(id, failure);
                   }));
    if (state_->cancelled) child.cancel();
}

void TaskGroup::cancel() { state_->cancelAll(); }

boost::asio::awaitable<void> TaskGroup::join() {
    return detail::suspendTask<>([state = state_](detail::Suspended<> joiner) {
        if (state->children.empty()) {
            joiner.resume({});
            return;
        }
        joiner.whenCancelled([weak = std::weak_ptr<State>(state)] {
            if (auto live = weak.lock()) live->cancelAll();
        });
        state->joiners.push_back(std::move(joiner));
    });
}

} // namespace mirelund::platform
