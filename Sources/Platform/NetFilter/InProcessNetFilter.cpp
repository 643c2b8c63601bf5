/*
 * Plays the platform on both sides: it takes the settings applied to it and feeds flows to a
 * provider. An apply draws its result from the injected errors straight away, then completes on
 * the spot or is parked until it is released. One mutex guards all the recorded state. It is not
 * held while observers, completions or provider methods run, so these can call back into this
 * object without deadlock.
 */
#include "Platform/NetFilter/InProcessNetFilter.h"

#include <future>
#include <latch>
#include <thread>

namespace mirelund::platform {

void InProcessNetFilter::apply(FilterSettings settings, FilterCompletion completion) {
    std::unique_lock lock(mutex_);
    applied_.push_back(settings);
    std::optional<FilterError> result;
    // The result is settled here even for an apply that will be held, so errors injected later do
    // not reach it.
    if (!failures_.empty()) {
        result = std::move(failures_.front());
        failures_.pop_front();
    }
    if (timing_ == Timing::held) {
        held_.push_back({std::move(settings), std::move(result), std::move(completion)});
        return;
    }
    if (!result) inForce_ = settings;
    // The copy is taken under the lock, so another thread can replace the observer while this one
    // is still running.
    auto observer = onApplied_;
    lock.unlock();
    // The observer runs before the completion, so its work is done by the time the applier hears
    // of success.
    if (!result && observer) observer(settings);
    completion(std::move(result));
}

// New errors queue up behind those not yet used.
void InProcessNetFilter::failNextApplies(std::vector<FilterError> errors) {
    const std::scoped_lock lock(mutex_);
    for (auto& error : errors) failures_.push_back(std::move(error));
}

// Going back to immediate releases nothing: applies already held still need `completeHeld`.
void InProcessNetFilter::setTiming(Timing timing) {
    const std::scoped_lock lock(mutex_);
    timing_ = timing;
}

bool InProcessNetFilter::completeHeld() {
    std::unique_lock lock(mutex_);
    if (held_.empty()) return false;
    auto held = std::move(held_.front());
    held_.pop_front();
    // Held settings come into force at their release, so until then `settingsInForce` gives the
    // earlier ones.
    if (!held.result) inForce_ = held.settings;
    auto observer = onApplied_;
    lock.unlock();
    if (!held.result && observer) observer(held.settings);
    held.completion(std::move(held.result));
    return true;
}

std::size_t InProcessNetFilter::heldCount() const {
    const std::scoped_lock lock(mutex_);
    return held_.size();
}

void InProcessNetFilter::setOnApplied(std::function<void(const FilterSettings&)> observer) {
    const std::scoped_lock lock(mutex_);
    onApplied_ = std::move(observer);
}

std::vector<FilterSettings> InProcessNetFilter::appliedSettings() const {
    const std::scoped_lock lock(mutex_);
    return applied_;
}

std::optional<FilterSettings> InProcessNetFilter::settingsInForce() const {
    const std::scoped_lock lock(mutex_);
    return inForce_;
}

std::optional<FilterError> InProcessNetFilter::start(FilterProvider& provider) {
    std::promise<std::optional<FilterError>> started;
    auto result = started.get_future();
    // The callback refers to a local promise, which the wait below keeps alive. The provider must
    // complete exactly once; if it does not complete, this blocks for good.
    provider.startFilter([&started](std::optional<FilterError> error) { started.set_value(std::move(error)); });
    // A held first apply must be released by the caller's other thread; a test that holds it does not call this.
    return result.get();
}

void InProcessNetFilter::stop(FilterProvider& provider, FilterStopReason reason) {
    std::promise<void> stopped;
    provider.stopFilter(reason, [&stopped] { stopped.set_value(); });
    stopped.get_future().get();
}

NewFlowVerdict InProcessNetFilter::newFlow(FilterProvider& provider, const FilterFlow& flow) {
    auto verdict = provider.handleNewFlow(flow);
    record(flow, verdict);
    return verdict;
}

DataVerdict InProcessNetFilter::data(FilterProvider& provider, const FilterFlow& flow, Direction direction,
                                     std::size_t bytes) {
    // The piece is zero-filled, and a count of 0 gives the provider an empty span.
    const std::vector<std::byte> piece(bytes);
    auto verdict = direction == Direction::inbound ? provider.handleInboundData(flow, 0, piece)
                                                   : provider.handleOutboundData(flow, 0, piece);
    record(flow, verdict);
    return verdict;
}

DataVerdict InProcessNetFilter::dataComplete(FilterProvider& provider, const FilterFlow& flow, Direction direction) {
    auto verdict = direction == Direction::inbound ? provider.handleInboundDataComplete(flow)
                                                   : provider.handleOutboundDataComplete(flow);
    record(flow, verdict);
    return verdict;
}

// Flows are dealt out in turn: with 7 flows and 3 threads, thread 0 takes 0, 3 and 6, thread 1
// takes 1 and 4, and thread 2 takes 2 and 5. A count below 1 is raised to 1.
void InProcessNetFilter::feedNewFlows(FilterProvider& provider, std::span<const FilterFlow> flows, int threads) {
    threads = std::max(threads, 1);
    std::latch ready(threads);
    // Declared after the latch, so the threads are joined before it goes, and every verdict is
    // recorded by the time this returns.
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ready.arrive_and_wait();
            for (std::size_t i = static_cast<std::size_t>(t); i < flows.size(); i += static_cast<std::size_t>(threads))
                (void)newFlow(provider, flows[i]);
        });
    }
}

std::vector<InProcessNetFilter::Verdict> InProcessNetFilter::verdicts() const {
    const std::scoped_lock lock(mutex_);
    return verdicts_;
}

// Entries stand in the order they were recorded, which with several threads can differ from the
// order of the flows; the identifier tells which flow each belongs to.
void InProcessNetFilter::record(const FilterFlow& flow, std::variant<NewFlowVerdict, DataVerdict> verdict) {
    const std::scoped_lock lock(mutex_);
    verdicts_.push_back({flow.identifier, std::move(verdict)});
}

} // namespace mirelund::platform
