/*
 * Hosts a Listener inside the test process, whose handler writes down each request and then
 * answers it from a table or keeps it. The same object makes the settings for a DaemonConnection,
 * so both ends share the socket path, the clock and the log sink. Answers are looked up when a
 * request arrives, so a test may change them between requests. The callbacks hold `this`, so the
 * object must stay in place and outlive the connections made from its settings.
 */
#pragma once

#include "DaemonClient/DaemonConnection.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/ServiceProtocols.h"
#include "Platform/Ipc/Listener.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/ManualClock.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app::testing {

// A daemon's control service at its socket in a temp root, and the application's main queue, on one virtual
// clock. It answers a selector found in `answers` and keeps any other request in `held` for the test.
struct FakeDaemon {
    struct Answer {
        std::optional<platform::Blob> data;
        std::optional<platform::IpcError> error;
    };
    struct Received {
        std::string selector;
        std::optional<platform::Blob> data;

        bool operator==(const Received&) const = default;
    };

    // The order of the members counts. The socket path is built from `root` and the main queue
    // from `clock`, and since destruction runs backwards, the listener goes before the queues, the
    // clock and the folder it uses.
    platform::testing::TempRoot root;
    platform::testing::ManualClock clock;
    std::shared_ptr<platform::testing::CaptureLogSink> sink = std::make_shared<platform::testing::CaptureLogSink>();
    std::unique_ptr<platform::SerialQueue> mainQueue = clock.makeQueue("main");
    platform::TaskQueue main{*mainQueue};
    std::filesystem::path socket =
        *platform::socketPath(DaemonIdentity::machServiceName, *platform::SystemRoot::at(root.path()));

    // Read anew at each check of a peer, so a test can set it after construction.
    bool appAdmitsPeer = true;
    std::map<std::string, Answer, std::less<>> answers;
    std::vector<Received> received;
    std::vector<platform::Request> held;
    int accepted = 0;
    std::unique_ptr<platform::Listener> listener;

    FakeDaemon() { listen(); }

    // A function of its own because ASSERT_TRUE returns from the enclosing function, which a
    // constructor does not allow.
    void listen() {
        auto made = platform::Listener::listen({
            socket,
            MirelundDaemonProtocol::interface,
            [](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> { return {}; },
            [this](const platform::PeerCredentials&) -> platform::Listener::RequestHandler {
                ++accepted;
                return [this](platform::Request request) { serve(std::move(request)); };
            },
            [this](std::string label) { return clock.makeQueue(std::move(label)); },
            platform::Logger(sink, "tests", "daemon"),
        });
        ASSERT_TRUE(made) << made.error().describe();
        listener = std::move(*made);
    }

    void serve(platform::Request request) {
        // Written down before the lookup, so a held request is listed too. The data is copied, as
        // the request itself may be moved away below.
        received.push_back({std::string(request.method.selector), request.data});
        auto answer = answers.find(request.method.selector);
        if (answer == answers.end()) return held.push_back(std::move(request));
        // The entry stays in the table and answers the next request as well. An entry with neither
        // data nor error still sends an empty reply, unlike a selector without an entry, whose
        // caller keeps waiting.
        request.reply.send(answer->second.data, answer->second.error);
    }

    [[nodiscard]] DaemonConnection::Settings settings() {
        return {
            socket,
            [this](const platform::PeerCredentials&) -> std::expected<void, platform::PeerRefusal> {
                if (appAdmitsPeer) return {};
                return std::unexpected(platform::PeerRefusal{"not the daemon"});
            },
            main,
            [this](std::string label) { return clock.makeQueue(std::move(label)); },
            platform::Logger(sink, std::string(AppIdentity::bundleID), "xpc"),
        };
    }

    [[nodiscard]] std::vector<std::string> log(platform::LogLevel level) const { return sink->messages(level); }
};

} // namespace mirelund::app::testing
