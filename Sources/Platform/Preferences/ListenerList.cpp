/*
 * Registers listeners under rising numbers and calls them in that order. The list owns a State
 * that each registration refers to weakly, so a handle does not keep the listeners alive. Adding,
 * cancelling and copying for a call take the State's mutex; the calls themselves do not.
 */
#include "Platform/Preferences/ListenerList.h"

#include <map>

namespace mirelund::platform {

struct ListenerList::State {
    std::mutex mutex;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::shared_ptr<PreferencesDomain::Listener>> listeners;
};

namespace {

class Registration final : public Disarmable {
public:
    Registration(std::weak_ptr<ListenerList::State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    void disarm() noexcept override;

private:
    std::weak_ptr<ListenerList::State> state_;
    std::uint64_t id_;
};

} // namespace

void Registration::disarm() noexcept {
    // The list may be gone before the handle; then nothing is left to erase.
    if (auto state = state_.lock()) {
        std::lock_guard lock(state->mutex);
        state->listeners.erase(id_);
    }
}

ListenerList::ListenerList() : state_(std::make_shared<State>()) {}

Cancellable ListenerList::add(PreferencesDomain::Listener listener) {
    std::lock_guard lock(state_->mutex);
    const auto id = state_->next++;
    // Shared, so that a listener erased while tell runs stays alive until its call ends.
    state_->listeners.emplace(id, std::make_shared<PreferencesDomain::Listener>(std::move(listener)));
    return Cancellable(std::make_shared<Registration>(state_, id));
}

void ListenerList::tell(const std::vector<std::string>& changedKeys) const {
    if (changedKeys.empty()) return;
    std::vector<std::shared_ptr<PreferencesDomain::Listener>> listeners;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [id, listener] : state_->listeners) listeners.push_back(listener);
    }
    for (const auto& listener : listeners) (*listener)(changedKeys);
}

} // namespace mirelund::platform
