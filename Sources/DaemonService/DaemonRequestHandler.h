#pragma once

#include "DaemonCore/BlockController.h"
#include "DaemonCore/SessionCoordinator.h"
#include "MirelundCore/FilterReport.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/Ipc/Connection.h"
#include "Platform/Ipc/Listener.h"
#include "Platform/Log/Logger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace mirelund::daemon {

// The version the daemon reports, from the information built into its program.
struct BundleInfo {
    // "unknown" when the program carries none.
    std::string version = "unknown";
    std::optional<std::string> build;

    bool operator==(const BundleInfo&) const = default;
};

// Answers the control interface for every connection: decodes each request, hands it to the coordinator and
// encodes the answer. Every request is answered exactly once; a failure crosses only as a DaemonError's
// error object with no data, and an answer that cannot be encoded goes back as no data and no error.
//
// Notes the time of every request on the monotonic clock, so the daemon's quiet periods survive the wall
// clock being set. Keeps no other state; any thread may call anything, at the same time.
class DaemonRequestHandler {
public:
    struct Collaborators {
        SessionCoordinator& coordinator;
        // Only read, to tell whether the hosts file can be read at all.
        BlockController blockController;
        // The filter's latest status, or none before its first report.
        std::function<std::optional<FilterStatus>()> filterStatus;
        const TimeSource& clock;
        BundleInfo bundle;
        std::shared_ptr<platform::LogSink> logSink;
        // Returns once the daemon's launch has settled the stored session, so that no request sees or changes
        // the state before that; the daemon takes requests while it settles. Returns at once when unset.
        std::function<void()> awaitLaunch;
    };

    explicit DaemonRequestHandler(Collaborators collaborators);
    DaemonRequestHandler(const DaemonRequestHandler&) = delete;
    DaemonRequestHandler& operator=(const DaemonRequestHandler&) = delete;

    // Answers one request of the control interface through its reply.
    void handle(platform::Request request);

    [[nodiscard]] platform::ReplyContents currentSession();
    [[nodiscard]] platform::ReplyContents startSession(const platform::Blob& request);
    [[nodiscard]] platform::ReplyContents extendSession(const platform::Blob& request);
    [[nodiscard]] platform::ReplyContents schedules();
    [[nodiscard]] platform::ReplyContents saveSchedules(const platform::Blob& request);
    [[nodiscard]] platform::ReplyContents healthCheck();

    // The monotonic reading (TimeSource::continuous) of the last request; the handler's making when none came.
    [[nodiscard]] double lastRequest() const;

private:
    void noteRequest();
    [[nodiscard]] platform::ReplyContents refuse(DaemonError error) const;
    [[nodiscard]] bool canManageBlock() const;

    SessionCoordinator& coordinator_;
    BlockController blockController_;
    std::function<std::optional<FilterStatus>()> filterStatus_;
    const TimeSource& clock_;
    BundleInfo bundle_;
    platform::Logger log_;
    std::function<void()> awaitLaunch_;
    double startedAt_;

    mutable std::mutex lastRequestLock_;
    double lastRequest_;

    // The answer for the session as last published, with the number of that publication: the session changes
    // at most once a tick, while the application may ask many times in between.
    std::mutex sessionAnswerLock_;
    std::optional<std::pair<std::uint64_t, platform::ReplyContents>> sessionAnswer_;
};

} // namespace mirelund::daemon
