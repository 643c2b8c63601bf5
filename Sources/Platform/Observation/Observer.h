#pragma once

// Re-evaluates a view body or a derived value when what it read changes.
//
// An Observer runs its body at once on `evaluate()` and records every observed value the body reads. When any
// of them changes, the observer is marked due, and its scheduler evaluates every observer that fell due in one
// item on its queue (the main queue): however many values, and however many times, changed in one turn, each
// due observer evaluates once. Changes made while that item runs are taken up by the next one, so a body that
// writes what it reads cannot hold the queue. An observer destroyed while due is dropped from the item; due
// work left when the scheduler is destroyed is dropped too.
//
//     ObservationScheduler scheduler(mainQueue);
//     Observer label(scheduler, [&] { render(model.minutes()); });
//     label.evaluate();            // renders now and watches minutes
//     model.setMinutes(30);        // label renders again in the next item of mainQueue
//
// Main thread only: the scheduler, its observers and the values they read belong to the queue's thread. The
// scheduler must outlive its observers.

#include "Platform/Observation/ObservationTracking.h"
#include "Platform/Runtime/SerialQueue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mirelund::platform {

class Observer;

class ObservationScheduler {
public:
    explicit ObservationScheduler(SerialQueue& queue);
    ~ObservationScheduler();
    ObservationScheduler(const ObservationScheduler&) = delete;
    ObservationScheduler& operator=(const ObservationScheduler&) = delete;

private:
    friend class Observer;
    struct State;

    std::shared_ptr<State> state_;
};

class Observer final : private ObservationTracker {
public:
    Observer(ObservationScheduler& scheduler, std::function<void()> body);
    ~Observer() override;

    // Runs the body now and watches what it reads; a pending re-evaluation is no longer needed and is dropped.
    void evaluate();

private:
    friend class ObservationScheduler;
    void invalidated() override;

    std::shared_ptr<ObservationScheduler::State> scheduler_;
    std::function<void()> body_;
    std::optional<std::size_t> dueSlot_;
};

} // namespace mirelund::platform
