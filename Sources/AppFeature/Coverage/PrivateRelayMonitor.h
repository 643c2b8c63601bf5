#pragma once

#include "DaemonClient/PrivateRelayClient.h"
#include "MirelundCore/FileWatcher.h"
#include "Platform/Log/Logger.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SerialQueue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirelund::app {

// An observable copy of Private Relay's state, kept current while started: a file watcher follows the
// preferences file on a queue of its own ("com.example.mirelund.app.relay-watch"), and each settled change
// (250 ms after the last of a burst, or the file appearing) reads the state again on the main queue. It reads
// through the client, never the file itself; the location only tells the watcher what to follow. Main queue
// only; released, it stops following, and a change still pending does nothing.
class PrivateRelayMonitor : public std::enable_shared_from_this<PrivateRelayMonitor> {
public:
    struct Dependencies {
        PrivateRelayClient relay;
        platform::SerialQueue& mainQueue;
        std::function<std::unique_ptr<platform::SerialQueue>(std::string label)> makeQueue;
        std::shared_ptr<platform::LogSink> logSink;
    };

    static constexpr std::string_view queueLabel = "com.example.mirelund.app.relay-watch";

    // Reads the state once, so a new monitor shows it at once.
    PrivateRelayMonitor(std::filesystem::path url, Dependencies dependencies);
    ~PrivateRelayMonitor();
    PrivateRelayMonitor(const PrivateRelayMonitor&) = delete;
    PrivateRelayMonitor& operator=(const PrivateRelayMonitor&) = delete;

    [[nodiscard]] const PrivateRelayStatus& status() const { return status_.get(); }
    // Reads again and starts following the file; does nothing when already following.
    void start();
    // Reads once; observers hear of it only when the state changed.
    void refresh();
    // Stops following; a later start follows again.
    void stop();

private:
    std::filesystem::path url_;
    Dependencies dependencies_;
    platform::Observed<PrivateRelayStatus> status_;
    std::unique_ptr<platform::SerialQueue> queue_;
    // Declared after its queue, so that it goes first.
    std::unique_ptr<FileWatcher> watcher_;
};

} // namespace mirelund::app
