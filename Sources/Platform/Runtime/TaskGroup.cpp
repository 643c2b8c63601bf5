#include "Platform/Runtime/TaskGroup.h"

#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/Spawnable.h"
#include "Platform/Runtime/Suspended.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace mirelund::platform {

namespace {

[[nodiscard]] std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) { return error.what(); } catch (...) {
        return "an exception of unknown type";
    }
}

} // namespace

// What a task's end reports to its group. It names no executor of its own, so that a cancellation emitted on
// the group's signal reaches the task in that same turn: with one (as a bound slot forwards its target's), the
// task's spawn would post the emission holding the task's signal, which the task's end may destroy first.
struct TaskGroup::TaskEnd {
    using cancellation_slot_type = boost::asio::cancellation_slot;

    [[nodiscard]] cancellation_slot_type get_cancellation_slot() const noexcept { return slot; }
    void operator()(const std::exception_ptr& failure) const;

    cancellation_slot_type slot;
    std::shared_ptr<State> state;
    std::uint64_t id = 0;
};

struct TaskGroup::State : std::enable_shared_from_this<State> {
    // A task of the group. Its signal must outlive the task, whose cancellation state hangs on it, so it goes
    // only when the task has reported its end.
    struct Child {
        std::string name;
        boost::asio::cancellation_signal signal;
        bool cancelRequested = false;
    };

    State(TaskExecutor tasks, Logger log) : executor(std::move(tasks)), logger(std::move(log)) {}

    TaskExecutor executor;
    Logger logger;
    bool cancelled = false;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, std::unique_ptr<Child>> children;
    std::vector<detail::Suspended<>> joiners;

    // The task hears it at a turn of its own, never inside the caller, and only if it has not ended by then: a
    // task that has reported its end has no signal left to emit on.
    void cancel(std::uint64_t id) {
        children.at(id)->cancelRequested = true;
        boost::asio::post(executor, [state = shared_from_this(), id] {
            if (auto found = state->children.find(id); found != state->children.end())
                found->second->signal.emit(boost::asio::cancellation_type::terminal);
        });
    }

    void cancelAll() {
        cancelled = true;
        for (const auto& [id, child] : children) cancel(id);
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

void TaskGroup::TaskEnd::operator()(const std::exception_ptr& failure) const { state->ended(id, failure); }

TaskGroup::TaskGroup(const TaskQueue& tasks, Logger logger)
    : executor_(tasks.executor()), state_(std::make_shared<State>(executor_, std::move(logger))) {}

TaskGroup::~TaskGroup() { state_->cancelAll(); }

void TaskGroup::spawn(std::string name, boost::asio::awaitable<void> task) {
    const auto id = state_->nextId++;
    auto& child = *state_->children.emplace(id, std::make_unique<State::Child>()).first->second;
    child.name = std::move(name);
    spawnTask(executor_, std::move(task), TaskEnd{child.signal.slot(), state_, id});
    if (state_->cancelled) state_->cancel(id);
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
