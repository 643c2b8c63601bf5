#pragma once

// Components: the application's view types. A component is an equatable value holding its view state (and
// the closures its actions go out through), whose `body` builds its node tree:
//
//     struct ListRow {
//         RowState state;                                  // equatable view state in
//         std::function<void(RowAction)> send;             // actions out, called on the main queue
//         bool operator==(const ListRow& o) const { return state == o.state; }
//         Node body(ViewContext& context) const {
//             auto isOpen = context.state("isFacePickerOpen", false);     // private, kept by identity
//             return button(state.name, [send = send] { send(RowAction::tapped); })
//                 .popover(isOpen.binding(), [] { return text("Faces"); })
//                 .disabled(!context.environment().isEnabled);
//         }
//     };
//     Node row = view(ListRow{state, send}).id(state.identifier);
//
// The host evaluates a component's body again only when it must: when the component first appears, when
// its parent gives it a value that is not `==` to the last one, when the environment's values it was built in
// change, or when an observed value (a model's `Observed` member, or its own state) that the body read has
// changed. A body must be a pure function of the component, its state and what it reads; it never changes its
// own view state, only its private state, and only from actions, never while it evaluates.
//
// Private state lives as long as the component's identity (ViewHost.h) and starts afresh under a new one.

#include "Platform/Observation/Binding.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Ui/Node.h"

#include <concepts>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace mirelund::platform::ui {

// One piece of a component's private state: reads are observed, so a change evaluates the component again.
template <class T>
class State {
public:
    explicit State(std::shared_ptr<Observed<T>> slot) : slot_(std::move(slot)) {}

    [[nodiscard]] const T& get() const { return slot_->get(); }
    void set(T value) const { slot_->set(std::move(value)); }
    [[nodiscard]] Binding<T> binding() const {
        return Binding<T>([slot = slot_] { return slot->get(); },
                          [slot = slot_](T value) { slot->set(std::move(value)); });
    }

private:
    std::shared_ptr<Observed<T>> slot_;
};

// What a body is given: the environment it is built in, and its private state.
class ViewContext {
public:
    ViewContext(const EnvironmentValues& environment, std::map<std::string, std::shared_ptr<void>>& slots)
        : environment_(environment), slots_(slots) {}

    [[nodiscard]] const EnvironmentValues& environment() const { return environment_; }

    // The state named `key`, made with `initial` the first time this component asks for it. A key must always
    // be asked for with the same type.
    template <class T>
    [[nodiscard]] State<T> state(const std::string& key, T initial) {
        auto& slot = slots_[key];
        if (!slot) slot = std::make_shared<Observed<T>>(std::move(initial));
        return State<T>(std::static_pointer_cast<Observed<T>>(slot));
    }

private:
    const EnvironmentValues& environment_;
    std::map<std::string, std::shared_ptr<void>>& slots_;
};

template <class V>
concept ViewType = std::equality_comparable<V> && std::copy_constructible<V> && requires(const V& v, ViewContext& c) {
    { v.body(c) } -> std::same_as<Node>;
};

// A component with its type erased, as a node holds it.
class ViewBox {
public:
    virtual ~ViewBox() = default;
    [[nodiscard]] virtual const std::type_info& type() const = 0;
    [[nodiscard]] virtual bool equals(const ViewBox& other) const = 0;
    [[nodiscard]] virtual Node body(ViewContext& context) const = 0;
};

template <ViewType V>
class BoxedView final : public ViewBox {
public:
    explicit BoxedView(V view) : view_(std::move(view)) {}
    [[nodiscard]] const std::type_info& type() const override { return typeid(V); }
    [[nodiscard]] bool equals(const ViewBox& other) const override {
        auto* same = dynamic_cast<const BoxedView*>(&other);
        return same && same->view_ == view_;
    }
    [[nodiscard]] Node body(ViewContext& context) const override { return view_.body(context); }

private:
    V view_;
};

template <ViewType V>
[[nodiscard]] Node view(V component) {
    return Node{Component{std::make_shared<BoxedView<V>>(std::move(component))}};
}

} // namespace mirelund::platform::ui
