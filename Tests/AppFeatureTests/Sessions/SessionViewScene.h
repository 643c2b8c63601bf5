#pragma once

// A session view hosted headless on the virtual clock, with what it sends recorded and its view state replaced
// as its owner would replace it.

#include "Platform/Observation/Observed.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <functional>
#include <memory>
#include <vector>

namespace mirelund::app::testing {

template <class State, class Action>
struct SessionViewScene {
    using Make = std::function<platform::ui::Node(const State&, std::function<void(Action)>)>;

    platform::ui::UiHarness ui;
    std::vector<Action> sent;
    std::shared_ptr<platform::Observed<State>> state;

    SessionViewScene(State initial, Make make, platform::ui::EnvironmentValues environment = {})
        : state(std::make_shared<platform::Observed<State>>(std::move(initial))) {
        ui.show(platform::ui::geometryReader([this, make = std::move(make)](platform::ui::Size) {
                    return make(state->get(), [this](Action action) { sent.push_back(std::move(action)); });
                }),
                std::move(environment));
    }
    void set(State next) {
        state->set(std::move(next));
        ui.clock.runReady();
    }
    platform::ui::testing::ViewDriver driver() { return ui.driver(); }
    // What was sent since the last call.
    std::vector<Action> taken() { return std::exchange(sent, {}); }
};

} // namespace mirelund::app::testing
