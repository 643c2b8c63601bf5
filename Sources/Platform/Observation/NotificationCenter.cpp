/*
 * Keeps observers in a map keyed by a rising number, so walking the map gives the order they were
 * added. The map lives in a shared State that removal handles hold only weakly, which makes a
 * handle harmless once the centre is gone.
 */
#include "Platform/Observation/NotificationCenter.h"

#include <vector>

namespace mirelund::platform {

struct NotificationCenter::State {
    struct Entry {
        std::string name;
        std::function<void()> observer;
    };
    std::uint64_t nextID = 0;
    std::map<std::uint64_t, Entry> observers;
};

namespace {

class ObserverRemoval final : public Disarmable {
public:
    ObserverRemoval(std::weak_ptr<NotificationCenter::State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    void disarm() noexcept override {
        // Numbers are not reused, so disarming twice erases nothing else.
        if (auto state = state_.lock()) state->observers.erase(id_);
    }

private:
    std::weak_ptr<NotificationCenter::State> state_;
    std::uint64_t id_;
};

} // namespace

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

Cancellable NotificationCenter::observe(std::string_view name, std::function<void()> observer) {
    const auto id = state_->nextID++;
    state_->observers.emplace(id, State::Entry{std::string(name), std::move(observer)});
    return Cancellable(std::make_shared<ObserverRemoval>(state_, id));
}

void NotificationCenter::post(std::string_view name) {
    // By identifier, looked up again before each call, so that an observer removed by an earlier one is skipped.
    std::vector<std::uint64_t> due;
    for (const auto& [id, entry] : state_->observers)
        if (entry.name == name) due.push_back(id);
    // Holds the map alive should an observer destroy the centre.
    const auto state = state_;
    for (const auto id : due) {
        auto found = state->observers.find(id);
        if (found == state->observers.end()) continue;
        // Copied because an observer may drop its own handle while running, which erases the entry
        // and the stored function with it.
        auto observer = found->second.observer;
        observer();
    }
}

} // namespace mirelund::platform
