#pragma once

// Where an uninstall run stands and how it ended: the step that begins, where and why it stopped with what it
// had done by then, or the report of a finished run. Plain values; any thread.

#include "AppFeature/Filter/FilterRemoval.h"
#include "AppFeature/Removal/ComponentRemoval.h"
#include "AppFeature/Removal/RemovalVerdict.h"
#include "DaemonClient/FilterConfiguration.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

// The steps in the order of the run.
enum class UninstallStep { filter, schedules, component, leftovers, app };

// Why the daemon did not take the empty schedule list: the failure's own sentence, or no answer in time.
struct SchedulesFailure {
    enum class Case { refused, unconfirmed };

    Case is = Case::unconfirmed;
    std::string text; // of refused

    [[nodiscard]] static SchedulesFailure refused(std::string text) { return {Case::refused, std::move(text)}; }
    [[nodiscard]] static SchedulesFailure unconfirmed() { return {}; }

    bool operator==(const SchedulesFailure&) const = default;
};

// What a run that got past the leftovers did.
struct UninstallReport {
    FilterRemoval filter;
    // The configuration read after the filter's removal was off: its entry is still listed, switched off.
    bool filterEntryLeft = false;
    // The files and folders in the person's account that could not be removed.
    std::vector<std::filesystem::path> notRemoved;
    // The application's bundle went to the Trash.
    bool recycled = false;

    bool operator==(const UninstallReport&) const = default;
};

// What a stopped run had done.
struct UninstallProgress {
    // The filter step's result; absent only when the run stopped before it removed anything.
    std::optional<FilterRemoval> filter;
    bool schedulesRemoved = false;

    bool operator==(const UninstallProgress&) const = default;
};

// Where and why a run stopped.
struct UninstallStop {
    enum class Case {
        // The filter step did not leave the filter gone: `removal`, and the configuration read just after it
        // (absent when that read failed).
        filter,
        // A fresh verdict is no longer allowed with the planned kind.
        changed,
        // The daemon did not take the empty schedule list.
        schedules,
        // The background component was not removed.
        component,
        // After the leftovers the filter's configuration reads neither absent nor off, or cannot be read;
        // `report` holds everything done so far, with `recycled` false.
        filterBackOn,
    };

    Case is = Case::changed;
    FilterRemoval removal;                            // of filter
    std::optional<FilterConfiguration> configuration; // of filter, filterBackOn
    RemovalVerdict verdict;                           // of changed
    SchedulesFailure schedules;                       // of schedules
    ComponentRemoval component;                       // of component
    UninstallReport report;                           // of filterBackOn

    [[nodiscard]] static UninstallStop filterLeft(FilterRemoval removal, std::optional<FilterConfiguration> read) {
        UninstallStop stop{.is = Case::filter};
        stop.removal = std::move(removal);
        stop.configuration = read;
        return stop;
    }
    [[nodiscard]] static UninstallStop changedTo(RemovalVerdict verdict) {
        UninstallStop stop{.is = Case::changed};
        stop.verdict = std::move(verdict);
        return stop;
    }
    [[nodiscard]] static UninstallStop schedulesKept(SchedulesFailure failure) {
        UninstallStop stop{.is = Case::schedules};
        stop.schedules = std::move(failure);
        return stop;
    }
    [[nodiscard]] static UninstallStop componentKept(ComponentRemoval removal) {
        UninstallStop stop{.is = Case::component};
        stop.component = std::move(removal);
        return stop;
    }
    [[nodiscard]] static UninstallStop filterBackOn(std::optional<FilterConfiguration> read, UninstallReport report) {
        UninstallStop stop{.is = Case::filterBackOn};
        stop.configuration = read;
        stop.report = std::move(report);
        return stop;
    }

    bool operator==(const UninstallStop&) const = default;
};

struct UninstallOutcome {
    std::optional<UninstallStop> stop; // set exactly when stopped
    UninstallProgress progress;        // of stopped
    UninstallReport report;            // of finished

    [[nodiscard]] static UninstallOutcome stopped(UninstallStop stop, UninstallProgress after) {
        return {std::move(stop), std::move(after), {}};
    }
    [[nodiscard]] static UninstallOutcome finished(UninstallReport report) {
        return {std::nullopt, {}, std::move(report)};
    }

    bool operator==(const UninstallOutcome&) const = default;
};

} // namespace mirelund::app
