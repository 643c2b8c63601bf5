#pragma once

#include "Platform/Preferences/ListenerList.h"
#include "Platform/Preferences/PreferencesFile.h"

#include <mutex>

namespace mirelund::platform {

// A domain kept in memory only, for tests and previews: nothing outlives it. `changeFromOutside` stands for a
// write by another process, which listeners hear at once on the calling thread.
class InMemoryPreferencesDomain final : public PreferencesDomain {
public:
    explicit InMemoryPreferencesDomain(PreferenceValues initial = {});

    [[nodiscard]] std::optional<Json> value(std::string_view key) const override;
    [[nodiscard]] std::expected<void, FileError> setValue(std::string_view key, std::optional<Json> value) override;
    [[nodiscard]] Cancellable subscribe(Listener listener) override;

    void changeFromOutside(std::string_view key, std::optional<Json> value);
    [[nodiscard]] PreferenceValues values() const;

private:
    mutable std::mutex mutex_;
    PreferenceValues values_;
    ListenerList listeners_;
};

} // namespace mirelund::platform
