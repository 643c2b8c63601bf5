#pragma once

// The application's memory of the last schedule set any of its parts received from the daemon, for the
// readers that must know the schedules without asking the daemon themselves. The schedules model writes it
// after every set it adopts, the popover after every read. Not the daemon's store of its schedules file,
// which shares nothing with it.
//
// An observable model (main thread only): a reader of `last` is evaluated again after an assignment of a
// different value (absent or not, or a set unequal field by field); an equal one notifies no one.

#include "MirelundCore/ScheduleSet.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/Observed.h"

#include <memory>
#include <optional>

namespace mirelund::app {

class ScheduleStore {
public:
    [[nodiscard]] const std::optional<ScheduleSet>& last() const { return last_.get(); }
    // Absent after a failed read, or a schedules file the daemon could not read.
    void loaded(std::optional<ScheduleSet> set) { last_.set(std::move(set)); }

private:
    platform::Observed<std::optional<ScheduleSet>> last_;
};

// One store per process, made on the main queue at first use; tests and previews get a fresh one.
struct ScheduleStoreKey {
    static constexpr bool isShared = true;
    using Value = std::shared_ptr<ScheduleStore>;
    static Value liveValue(const platform::DependencyValues&) { return std::make_shared<ScheduleStore>(); }
};
inline constexpr platform::Dependency<ScheduleStoreKey> scheduleStore;

} // namespace mirelund::app
