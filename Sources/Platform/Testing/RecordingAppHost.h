/*
 * Wraps a `LiveAppHost`, which holds the policy, activity, windows and observers, and writes a
 * line before passing an action on, so lines caused by observers come after it. Only `front` is
 * kept here, outside that state.
 */
#pragma once

#include "Platform/AppHost/LiveAppHost.h"

#include <string>
#include <vector>

namespace mirelund::platform::testing {

// An app host whose state the test sets and whose actions it reads back, one line each, in order:
// "policy regular|accessory|prohibited", "activate", "front <window>", "terminate", "give front <pid>".
class RecordingAppHost final : public AppHost {
public:
    // The callback captures `this` and writes the "terminate" line, which is why `terminate` below
    // adds none itself.
    LiveAppHost state{[this] { calls.emplace_back("terminate"); }};
    std::vector<std::string> calls;
    std::optional<FrontApplication> front;

    [[nodiscard]] ActivationPolicy activationPolicy() const override { return state.activationPolicy(); }
    void setActivationPolicy(ActivationPolicy policy) override {
        // Indexed by the enumerator's value, so the order must match `ActivationPolicy`: value 1
        // writes "policy accessory". A new policy needs a name here.
        static constexpr const char* names[] = {"regular", "accessory", "prohibited"};
        calls.push_back(std::string("policy ") + names[static_cast<int>(policy)]);
        state.setActivationPolicy(policy);
    }
    [[nodiscard]] bool isActive() const override { return state.isActive(); }
    void activate() override {
        calls.emplace_back("activate");
        state.activate();
    }
    [[nodiscard]] std::vector<HostWindow> windows() const override { return state.windows(); }
    void makeKeyAndOrderFront(std::string_view identifier) override {
        calls.push_back("front " + std::string(identifier));
        state.makeKeyAndOrderFront(identifier);
    }
    void terminate() override { state.terminate(); }
    [[nodiscard]] std::optional<FrontApplication> frontmostApplication() const override { return front; }
    void activateApplication(FrontApplication application) override {
        // Only recorded: `front` stays as it was, so a test that expects the other application in
        // front sets it itself.
        calls.push_back("give front " + std::to_string(application.processIdentifier));
    }
    [[nodiscard]] HostObservation observe(ActivationEvent event, std::function<void()> observer) override {
        return state.observe(event, std::move(observer));
    }
};

} // namespace mirelund::platform::testing
