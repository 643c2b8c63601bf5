/*
 * Turns plain fields into an UninstallClient: a test sets the answers, and each callable appends
 * its name to one shared log before it answers. The client and the progress callback both capture
 * a pointer to the struct that made them, so that struct must outlive them and stay at its
 * address. Answers are read when a call runs, not when client() builds the set, so a test may
 * still change them afterwards.
 */
#pragma once

// An uninstall client whose every call is scripted and recorded, for the run's and the model's tests.

#include "AppFeature/Removal/UninstallClient.h"

#include <deque>
#include <string>
#include <vector>

namespace mirelund::app::removalTesting {

using boost::asio::awaitable;
using Configuration = std::expected<FilterConfiguration, ErrorObject>;
using Calls = std::vector<std::string>;

[[nodiscard]] inline std::string stepName(UninstallStep step) {
    switch (step) {
    case UninstallStep::filter: return "filter";
    case UninstallStep::schedules: return "schedules";
    case UninstallStep::component: return "component";
    case UninstallStep::leftovers: return "leftovers";
    case UninstallStep::app: return "app";
    }
    // Reached only for a value that is none of the enumerators. The name is then empty and an
    // announcement would log just the arrow and a space.
    return {};
}

// Every call is scripted and recorded, its announcements ("→ step") among them.
struct ScriptedUninstall {
    std::deque<RemovalVerdict> verdicts{RemovalVerdict::allowed(RemovalKind::daemonAnswers())}; // the last repeats
    DaemonResult<std::vector<Schedule>> schedules = std::vector<Schedule>{};
    bool filterPresent = true;
    FilterRemoval removal = FilterRemoval::of(FilterRemoval::Case::removed);
    std::deque<Configuration> configurations{FilterConfiguration::absent}; // the last repeats
    DaemonResult<void> cleared{};
    ComponentRemoval component = ComponentRemoval::removed();
    // What removeUserFiles reports as left behind; empty means that everything went.
    std::vector<std::filesystem::path> notRemoved;
    bool recycled = true;
    Calls calls;

    // Drops the front answer only while another follows it, so a script of {a, b} yields a, b, b,
    // b. The script must hold at least one answer, because front() on an empty deque is undefined.
    template <class T>
    static T next(std::deque<T>& script) {
        auto value = script.front();
        if (script.size() > 1) script.pop_front();
        return value;
    }

    // Tests can wrap or replace single members of the returned client, and the rest keep recording
    // here. runBlocking stays empty; a test that needs a real runner assigns one.
    [[nodiscard]] UninstallClient client() {
        return {
            .assess = [this]() -> awaitable<RemovalVerdict> {
                calls.emplace_back("assess");
                co_return next(verdicts);
            },
            .schedules = [this]() -> awaitable<DaemonResult<std::vector<Schedule>>> {
                calls.emplace_back("schedules");
                co_return schedules;
            },
            .filterPresent = [this]() -> awaitable<bool> {
                calls.emplace_back("filterPresent");
                co_return filterPresent;
            },
            .removeFilter = [this]() -> awaitable<FilterRemoval> {
                calls.emplace_back("removeFilter");
                co_return removal;
            },
            .filterConfiguration = [this]() -> awaitable<Configuration> {
                calls.emplace_back("filterConfiguration");
                co_return next(configurations);
            },
            .clearSchedules = [this]() -> awaitable<DaemonResult<void>> {
                calls.emplace_back("clearSchedules");
                co_return cleared;
            },
            .removeComponent = [this]() -> awaitable<ComponentRemoval> {
                calls.emplace_back("removeComponent");
                co_return component;
            },
            .clearNotifications = [this]() -> awaitable<void> {
                calls.emplace_back("clearNotifications");
                co_return;
            },
            .removeLoginItem = [this] { calls.emplace_back("removeLoginItem"); },
            .removeUserFiles =
                [this] {
                    calls.emplace_back("removeUserFiles");
                    return notRemoved;
                },
            .recycleApp = [this]() -> awaitable<bool> {
                calls.emplace_back("recycleApp");
                co_return recycled;
            },
            .revealApp = [this] { calls.emplace_back("revealApp"); },
            .quit = [this] { calls.emplace_back("quit"); },
            .runBlocking = {},
        };
    }

    [[nodiscard]] UninstallClient::Progress progress() {
        return [this](UninstallStep step) -> awaitable<void> {
            // The arrow keeps an announcement apart from a call of the same name: announcing the
            // step logs "→ schedules", asking for the schedules logs "schedules".
            calls.push_back("\u2192 " + stepName(step));
            co_return;
        };
    }
};

} // namespace mirelund::app::removalTesting
