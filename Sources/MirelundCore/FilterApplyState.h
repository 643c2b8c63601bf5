#pragma once

namespace mirelund {

// Coalesces the filter's rule applications: at most one in progress and at most one more pending, however
// many changes arrive meanwhile. The pending one reads the latest rules when it runs, so any number of changes
// during one application collapse into a single further one. No lock of its own.
class FilterApplyState {
public:
    // After an application: nothing more to apply, apply once more now, or the filter stopped.
    enum class Next { idle, applyAgain, stopped };

    // The filter has started and applies its first settings at once.
    void start();
    // Whether to apply now; false when an application is running (one more will follow it) or after `stop`.
    [[nodiscard]] bool configurationChanged();
    [[nodiscard]] Next applyFinished();
    void stop() { isStopped_ = true; }

    [[nodiscard]] bool isApplying() const { return isApplying_; }
    [[nodiscard]] bool hasPendingChange() const { return hasPendingChange_; }
    [[nodiscard]] bool isStopped() const { return isStopped_; }

    bool operator==(const FilterApplyState&) const = default;

private:
    bool isApplying_ = false;
    bool hasPendingChange_ = false;
    bool isStopped_ = false;
};

// Whether the rules that were applied are in force: not once the filter stopped.
[[nodiscard]] constexpr bool isInForce(FilterApplyState::Next next) { return next != FilterApplyState::Next::stopped; }

} // namespace mirelund
