#pragma once

// A provider on the in-process platform, with a rules client that records what it is handed and the
// callbacks the provider gave it, so a test plays the rules client's part.

#include "FilterService/LiveFlowIdentity.h"
#include "FilterService/MirelundFilterProvider.h"
#include "Platform/NetFilter/InProcessNetFilter.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/MappedAppIdentity.h"

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace mirelund::filter::testing {

class RecordingRulesClient final : public RulesClientLink {
public:
    void start() override { started = true; }
    void stop() override { stopped = true; }
    void report(FilterReport report) override {
        const std::scoped_lock lock(mutex_);
        reports_.push_back(std::move(report));
    }
    [[nodiscard]] std::vector<FilterReport> reports() const {
        const std::scoped_lock lock(mutex_);
        return reports_;
    }

    std::atomic<bool> started = false;
    std::atomic<bool> stopped = false;
    FilterRulesClient::Callbacks callbacks;

private:
    mutable std::mutex mutex_;
    std::vector<FilterReport> reports_;
};

struct ProviderHarness {
    ProviderHarness() {
        provider = MirelundFilterProvider::make({
            .platform = platform,
            .identity = identity,
            .makeRulesClient =
                [this](FilterRulesClient::Callbacks callbacks) {
                    auto client = std::make_shared<RecordingRulesClient>();
                    client->callbacks = std::move(callbacks);
                    clients.push_back(client);
                    return client;
                },
            .log = platform::Logger(log, "com.example.mirelund.filter", "filter"),
            .filterVersion = "1.0.0/1",
        });
    }

    [[nodiscard]] RecordingRulesClient& client() { return *clients.back(); }
    void deliver(const FilterRulesClient::Rules& rules) { client().callbacks.onChange(rules); }

    std::shared_ptr<platform::testing::CaptureLogSink> log = std::make_shared<platform::testing::CaptureLogSink>();
    platform::InProcessNetFilter platform;
    platform::testing::MappedAppIdentity apps;
    // The processes that still run though no app is theirs; every other token without an app is of one gone.
    std::set<pid_t> runningWithoutApp;
    LiveFlowIdentity identity{
        apps, [this](const platform::ProcessToken& token) { return runningWithoutApp.contains(token.pid()); }};
    std::vector<std::shared_ptr<RecordingRulesClient>> clients;
    std::shared_ptr<MirelundFilterProvider> provider;
};

} // namespace mirelund::filter::testing
