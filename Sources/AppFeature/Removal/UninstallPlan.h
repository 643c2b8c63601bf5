#pragma once

// What the uninstall's preparation hands to the confirmation and then to the run. Plain values; any thread.

#include "AppFeature/Removal/RemovalVerdict.h"
#include "MirelundCore/Date.h"

#include <optional>
#include <string>

namespace mirelund::app {

// The scheduled block the uninstall would cancel: the schedule's name as the daemon stored it, and the start of
// its next occurrence.
struct UpcomingWindow {
    std::string name;
    Date start;

    bool operator==(const UpcomingWindow&) const = default;
};

struct UninstallPlan {
    // How the background component is to be removed.
    RemovalKind kind;
    // A content filter is there to remove.
    bool filterPresent = false;
    // The next scheduled block; known only when the daemon answers.
    std::optional<UpcomingWindow> nextWindow;

    bool operator==(const UninstallPlan&) const = default;
};

// Whether an uninstall may start now: refused with the guard's refusal, or ready with the plan.
struct UninstallPreparation {
    std::optional<RemovalRefusal> refusal; // set exactly when refused
    UninstallPlan plan;                    // of ready

    [[nodiscard]] static UninstallPreparation refused(RemovalRefusal refusal) { return {std::move(refusal), {}}; }
    [[nodiscard]] static UninstallPreparation ready(UninstallPlan plan) { return {std::nullopt, std::move(plan)}; }
    [[nodiscard]] bool isReady() const { return !refusal; }

    bool operator==(const UninstallPreparation&) const = default;
};

} // namespace mirelund::app
