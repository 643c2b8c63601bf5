#pragma once

// The General pane's world on the virtual clock: a daemon whose health answers are scripted, a removal client
// over the same world, a session monitor of its own and a clipboard that records, for the General settings
// model's tests and the pane's.

#include "AppFeature/Settings/GeneralSettingsModel.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace mirelund::app::testing {

using platform::testing::TaskProbe;
using platform::testing::TestRegistry;

inline const Date kGeneralStart{800'000'000};

[[nodiscard]] inline DaemonHealth generalAnswer(std::optional<std::string> build, bool session = false) {
    return DaemonHealth{
        .version = "1.4", .build = std::move(build), .uid = 0, .hasActiveSession = session, .canManageBlock = true};
}

[[nodiscard]] inline platform::Duration generalSeconds(double seconds) {
    return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
}

// A daemon whose health answers are scripted one by one, each after its own delay on the virtual clock; once
// the script is spent it answers the last one again at once. The removal client reads the same scripted world.
struct GeneralWorld {
    struct Scripted {
        double after = 0;
        DaemonResult<DaemonHealth> answer;
    };

    TestRegistry registry;
    DaemonInstallationStatus::Kind registration = DaemonInstallationStatus::Kind::enabled;
    std::deque<Scripted> health;
    DaemonResult<DaemonHealth> lastHealth = generalAnswer("test");
    std::vector<Date> healthCalls;
    // The removal's side: the snapshot's reading takes `readTakes` seconds, then finds this hosts file.
    HostsBlock hosts = HostsBlock::absent;
    double readTakes = 0;
    bool unregistered = false;
    int removals = 0;
    std::vector<std::string> copied;
    std::shared_ptr<SessionMonitor> monitor = std::make_shared<SessionMonitor>(
        DaemonSessionClient::test([](std::string_view) {}), SessionDoorbellClient::test());
    std::shared_ptr<GeneralSettingsModel> model = std::make_shared<GeneralSettingsModel>(dependencies());

    [[nodiscard]] Date now() const {
        return kGeneralStart + std::chrono::duration<double>(registry.clock.now()).count();
    }

    boost::asio::awaitable<DaemonResult<DaemonHealth>> answerHealth() {
        healthCalls.push_back(now());
        if (health.empty()) co_return lastHealth;
        auto next = std::move(health.front());
        health.pop_front();
        if (next.after > 0) co_await registry.main.sleep(generalSeconds(next.after));
        lastHealth = next.answer;
        co_return next.answer;
    }

    boost::asio::awaitable<DaemonResult<DaemonHealth>> removalHealth() {
        if (readTakes > 0) co_await registry.main.sleep(generalSeconds(readTakes));
        if (unregistered) co_return std::unexpected(DaemonRequestError(DaemonConnectionError{}));
        co_return lastHealth;
    }

    GeneralSettingsModel::Dependencies dependencies() {
        ComponentRemovalClient removal{
            .installationStatus =
                [this] {
                    return DaemonInstallationStatus{registration, {}};
                },
            .healthCheck = [this] { return removalHealth(); },
            .currentSession = []() -> boost::asio::awaitable<DaemonResult<std::optional<SessionState>>> {
                co_return std::nullopt;
            },
            .readHosts = [this] { return hosts; },
            .unregister = [this]() -> ComponentRemoval::Registration {
                ++removals;
                unregistered = true;
                return DaemonInstallationStatus{DaemonInstallationStatus::Kind::notRegistered, {}};
            },
            .register_ = []() -> ComponentRemoval::Registration { return DaemonInstallationStatus{}; },
            .pause = [](platform::Duration) -> boost::asio::awaitable<bool> { co_return true; },
            .runBlocking = {},
        };
        return {
            .daemon = {.healthCheck = [this] { return answerHealth(); }},
            .registrar = {.currentStatus =
                              [this] {
                                  return DaemonInstallationStatus{registration, {}};
                              }},
            .appBuild = "test",
            .date = [this] { return now(); },
            .main = registry.main,
            .calendar = [] { return Calendar::inZone("UTC").value(); },
            .locale = [] { return std::string("en_US"); },
            .removal = std::move(removal),
            .monitor = monitor,
            .makeUninstall =
                [this](std::function<void()> dismiss) {
                    return std::make_shared<UninstallModel>(
                        UninstallModel::Settings{UninstallClient::unimplemented([](std::string_view) {}),
                                                 [this] { return now(); },
                                                 [] { return Calendar::inZone("UTC").value(); },
                                                 [] { return std::string("en_US"); }, "/home/a"},
                        std::move(dismiss));
                },
            .pasteboard = {[this](std::string text) { copied.push_back(std::move(text)); }, true},
        };
    }

    // Runs `task` on the main queue with what is ready now; it must end without the clock moving.
    void run(boost::asio::awaitable<void> task) {
        TaskProbe<void> probe(registry.main, std::move(task));
        registry.clock.runReady();
        ASSERT_TRUE(probe.ended() && !probe.failure());
    }
    void refresh() { run(model->refresh()); }
    void advance(double seconds) { registry.clock.advance(generalSeconds(seconds)); }
    // When the health was read, in seconds after the start.
    [[nodiscard]] std::vector<double> readTimes() const {
        std::vector<double> times;
        for (const auto date : healthCalls) times.push_back(date - kGeneralStart);
        return times;
    }
};

[[nodiscard]] inline DaemonResult<DaemonHealth> generalTimeOut() {
    return std::unexpected(DaemonRequestError(DaemonConnectionError::timedOut(std::chrono::seconds(10))));
}
[[nodiscard]] inline DaemonResult<DaemonHealth> generalRefused() {
    return std::unexpected(DaemonRequestError(DaemonConnectionError{DaemonConnectionError::Kind::refused, {}}));
}

} // namespace mirelund::app::testing
