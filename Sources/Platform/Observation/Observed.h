#pragma once

// A stored member of an observable model. Reading it while a view body or a derived value is evaluated by an
// Observer records the read; setting it to a value that differs from the current one by whole-value `==`
// tells every Observer that read it, and each of them evaluates again once, on its scheduler's queue. Setting
// an equal value tells no one. Main thread only, like the model that holds it.
//
//     class TimerModel {
//     public:
//         int minutes() const { return minutes_.get(); }                 // observed
//         bool isLong() const { return minutes_.get() > 60; }            // derived: observed through minutes_
//         void setMinutes(int value) { minutes_.set(value); }
//     private:
//         Observed<int> minutes_{25};
//         Unobserved<int> setCount_{0};                                  // changes re-render nothing
//     };
//
// A member that must not trigger re-evaluation is held as Unobserved<T>, which only says so to the reader.

#include "Platform/Observation/ObservationTracking.h"

#include <concepts>
#include <utility>

namespace mirelund::platform {

template <class T>
requires std::equality_comparable<T>
class Observed {
public:
    Observed() requires std::default_initializable<T>
    = default;
    explicit Observed(T initial) : value_(std::move(initial)) {}

    [[nodiscard]] const T& get() const {
        source_.accessed();
        return value_;
    }

    // Returns whether the value changed.
    bool set(T value) {
        if (value == value_) return false;
        value_ = std::move(value);
        source_.changed();
        return true;
    }

    // Tells the observers again with the value unchanged: what they drew from it may also rest on state that
    // changed beside it.
    void notify() { source_.changed(); }

private:
    T value_{};
    mutable ObservationSource source_;
};

// A model member that is deliberately left out of observation: reading it records nothing and changing it
// re-evaluates nothing.
template <class T>
struct Unobserved {
    T value{};
};

} // namespace mirelund::platform
