#pragma once

#include <mutex>
#include <utility>

namespace mirelund::filter {

// A value allocated together with a lock of its own, reached only while the lock is held: for a copy in or
// out, or a small computation that neither blocks nor calls out.
template <class T>
class Guarded {
public:
    explicit Guarded(T value = T{}) : value_(std::move(value)) {}

    template <class F>
    decltype(auto) with(F&& f) {
        const std::scoped_lock lock(mutex_);
        return std::forward<F>(f)(value_);
    }
    [[nodiscard]] T copy() const {
        const std::scoped_lock lock(mutex_);
        return value_;
    }
    void set(T value) {
        const std::scoped_lock lock(mutex_);
        value_ = std::move(value);
    }
    // Puts `value` in and hands back what was there, so the caller can release it with no lock held.
    [[nodiscard]] T exchange(T value) {
        const std::scoped_lock lock(mutex_);
        return std::exchange(value_, std::move(value));
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

} // namespace mirelund::filter
