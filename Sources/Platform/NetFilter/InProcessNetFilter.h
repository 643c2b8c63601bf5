#pragma once

#include "Platform/NetFilter/NetFilter.h"

#include <deque>
#include <mutex>
#include <variant>

namespace mirelund::platform {

// The platform in-process, for tests and for the filter program's test mode: it blocks no packet. It records
// every settings it is asked to apply, answers each apply with the next injected result (success when none
// is left), either at once on the applying thread or later when the owner releases it, and hands a provider
// synthetic flows, from as many threads at once as asked, recording every verdict. Safe from any thread.
class InProcessNetFilter final : public NetFilter {
public:
    enum class Timing { immediate, held };
    enum class Direction { inbound, outbound };

    struct Verdict {
        std::array<unsigned char, 16> flow{};
        std::variant<NewFlowVerdict, DataVerdict> verdict;

        bool operator==(const Verdict&) const = default;
    };

    void apply(FilterSettings settings, FilterCompletion completion) override;

    // Applies from now on answer with `error`, once each, in the order given.
    void failNextApplies(std::vector<FilterError> errors);
    // Whether completions run inside `apply` or wait for `completeHeld`.
    void setTiming(Timing timing);
    // Runs the oldest held completion on the calling thread; false when none is held.
    bool completeHeld();
    [[nodiscard]] std::size_t heldCount() const;
    // Called with each settings applied successfully, on the thread that completes the apply.
    void setOnApplied(std::function<void(const FilterSettings&)> observer);

    // Every settings asked for, refused ones included, in order.
    [[nodiscard]] std::vector<FilterSettings> appliedSettings() const;
    // The settings last put in force, if any were.
    [[nodiscard]] std::optional<FilterSettings> settingsInForce() const;

    // Starts the provider and waits for its start to complete; its error, if any.
    [[nodiscard]] std::optional<FilterError> start(FilterProvider& provider);
    void stop(FilterProvider& provider, FilterStopReason reason);

    NewFlowVerdict newFlow(FilterProvider& provider, const FilterFlow& flow);
    // A piece of `bytes` bytes of the flow's data; `offset` is not read by providers, so it is always 0.
    DataVerdict data(FilterProvider& provider, const FilterFlow& flow, Direction direction, std::size_t bytes);
    DataVerdict dataComplete(FilterProvider& provider, const FilterFlow& flow, Direction direction);
    // Hands every flow to `provider` as a new flow, spread over `threads` threads that start together.
    void feedNewFlows(FilterProvider& provider, std::span<const FilterFlow> flows, int threads);

    [[nodiscard]] std::vector<Verdict> verdicts() const;

private:
    void record(const FilterFlow& flow, std::variant<NewFlowVerdict, DataVerdict> verdict);

    mutable std::mutex mutex_;
    std::vector<FilterSettings> applied_;
    std::optional<FilterSettings> inForce_;
    std::deque<FilterError> failures_;
    Timing timing_ = Timing::immediate;
    struct Held {
        FilterSettings settings;
        std::optional<FilterError> result;
        FilterCompletion completion;
    };
    std::deque<Held> held_;
    std::function<void(const FilterSettings&)> onApplied_;
    std::vector<Verdict> verdicts_;
};

} // namespace mirelund::platform
