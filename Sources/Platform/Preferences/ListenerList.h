#pragma once

#include "Platform/Preferences/PreferencesDomain.h"

#include <memory>
#include <mutex>

namespace mirelund::platform {

// The listeners of a domain. Copies the list before calling it, so listeners may come and go meanwhile.
class ListenerList {
public:
    ListenerList();
    [[nodiscard]] Cancellable add(PreferencesDomain::Listener listener);
    void tell(const std::vector<std::string>& changedKeys) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
