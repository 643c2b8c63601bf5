#pragma once

// An equatable value of any type, for what a view keys on: a task's id, the value an on-change or an animation
// follows, a keyframe trigger. Two AnyValues are equal when they hold the same type and the held values are
// `==`; an empty AnyValue equals only another empty one. Copies share the held value, which never changes.
//
//     AnyValue a = AnyValue(25), b = AnyValue(25);   // a == b
//     AnyValue c = AnyValue(std::string("25"));      // a != c: another type

#include <concepts>
#include <memory>
#include <typeinfo>
#include <utility>

namespace mirelund::platform::ui {

class AnyValue {
public:
    AnyValue() = default;
    template <class T>
    requires(std::equality_comparable<std::decay_t<T>> &&
             !std::same_as<std::decay_t<T>, AnyValue>) explicit AnyValue(T&& value)
        : held_(std::make_shared<Held<std::decay_t<T>>>(std::forward<T>(value))) {}

    [[nodiscard]] bool empty() const { return !held_; }
    // The held value when it is a T.
    template <class T>
    [[nodiscard]] const T* get() const {
        auto* held = dynamic_cast<const Held<T>*>(held_.get());
        return held ? &held->value : nullptr;
    }

    friend bool operator==(const AnyValue& a, const AnyValue& b) {
        if (a.held_ == b.held_) return true;
        if (!a.held_ || !b.held_) return false;
        return a.held_->equals(*b.held_);
    }

private:
    struct Base {
        virtual ~Base() = default;
        [[nodiscard]] virtual bool equals(const Base& other) const = 0;
    };
    template <class T>
    struct Held final : Base {
        template <class U>
        explicit Held(U&& v) : value(std::forward<U>(v)) {}
        [[nodiscard]] bool equals(const Base& other) const override {
            auto* same = dynamic_cast<const Held*>(&other);
            return same && same->value == value;
        }
        T value;
    };
    std::shared_ptr<const Base> held_;
};

} // namespace mirelund::platform::ui
