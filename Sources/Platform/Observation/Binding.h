#pragma once

// A two-way connection to a value kept elsewhere, as a control needs it: a get/set pair. The getter reads
// through to the owner, so a read during evaluation is observed as the owner's own read would be; the setter
// writes through the owner's rules (an Observed member ignores an equal value).
//
//     Binding<int> minutes = Binding<int>::to(model.minutesMember());
//     stepper.value = minutes.get();
//     minutes.set(minutes.get() + 5);

#include "Platform/Observation/Observed.h"

#include <functional>

namespace mirelund::platform {

template <class T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    // Reads and writes `member`, which must outlive the binding.
    [[nodiscard]] static Binding to(Observed<T>& member) {
        return Binding([&member] { return member.get(); }, [&member](T value) { member.set(std::move(value)); });
    }

    [[nodiscard]] T get() const { return get_(); }
    void set(T value) const { set_(std::move(value)); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

} // namespace mirelund::platform
