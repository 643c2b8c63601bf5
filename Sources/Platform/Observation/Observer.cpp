/*
 * Collects observers whose values changed and evaluates them together in one queue item. A change
 * reaches invalidated(), which puts the observer in the shared `due` list through markDue(); the
 * posted item runs evaluateDue(), which calls each observer's evaluate().
 */
#include "Platform/Observation/Observer.h"

namespace mirelund::platform {

struct ObservationScheduler::State : std::enable_shared_from_this<State> {
    explicit State(SerialQueue& mainQueue) : queue(mainQueue) {}

    void markDue(Observer& observer) {
        if (closed || observer.dueSlot_) return;
        observer.dueSlot_ = due.size();
        due.push_back(&observer);
        if (itemPosted) return;
        itemPosted = true;
        queue.post([weak = weak_from_this()] {
            if (auto state = weak.lock()) state->evaluateDue();
        });
    }

    void drop(Observer& observer) {
        if (!observer.dueSlot_) return;
        // Nulled, not erased, so other observers' slots stay right: dropping B from A, B, C leaves
        // C at 2.
        due[*observer.dueSlot_] = nullptr;
        observer.dueSlot_.reset();
    }

    // Evaluates those due when the item began; those that fall due meanwhile wait for the next item.
    void evaluateDue() {
        // Cleared first, so a change made by a body posts a new item.
        itemPosted = false;
        if (closed) return;
        const std::size_t count = due.size();
        for (std::size_t slot = 0; slot < count; ++slot) {
            Observer* observer = due[slot];
            if (!observer) continue;
            due[slot] = nullptr;
            // Reset before the body runs, or a body that changes what it reads could not be marked
            // due again.
            observer->dueSlot_.reset();
            observer->evaluate();
        }
        // With `count` 2, an observer added at slot 2 meanwhile moves to 0, so its `dueSlot_` is
        // renumbered.
        due.erase(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(count));
        for (std::size_t slot = 0; slot < due.size(); ++slot)
            if (due[slot]) due[slot]->dueSlot_ = slot;
        if (!due.empty() && !itemPosted) {
            itemPosted = true;
            queue.post([weak = weak_from_this()] {
                if (auto state = weak.lock()) state->evaluateDue();
            });
        }
    }

    SerialQueue& queue;
    std::vector<Observer*> due;
    bool itemPosted = false;
    bool closed = false;
};

ObservationScheduler::ObservationScheduler(SerialQueue& queue) : state_(std::make_shared<State>(queue)) {}

// Observers share the State and may still hold it, so the flag turns later marks into nothing.
ObservationScheduler::~ObservationScheduler() { state_->closed = true; }

Observer::Observer(ObservationScheduler& scheduler, std::function<void()> body)
    : scheduler_(scheduler.state_), body_(std::move(body)) {}

Observer::~Observer() { scheduler_->drop(*this); }

void Observer::evaluate() {
    scheduler_->drop(*this);
    track(body_);
}

void Observer::invalidated() { scheduler_->markDue(*this); }

} // namespace mirelund::platform
