#pragma once

// The session readings of blocked-app enforcement and the icons of running apps. `readings` gives a new stream
// at each call: its first reading comes at once, and a new one after every change of what a reading is built
// from (the monitor's session, remaining and consumed time, the saved lists, the stored list choice), many
// changes in one turn of the main queue making one reading. The stream keeps only the newest reading its
// reader has not taken; readings are not compared, so equal ones may follow each other. Ending the stream
// stops the watching behind it. Main queue only.

#include "AppFeature/BlockedApps/BlockReading.h"
#include "AppFeature/Blocklists/IconImage.h"
#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/AsyncStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::platform {
class ObservationScheduler;
class SharedValues;
} // namespace mirelund::platform

namespace mirelund::app {

class BlocklistStore;
class SessionMonitor;

struct BlockedAppsClient {
    std::function<platform::AsyncStream<BlockReading>()> readings;
    // The icon of the installed app with this signing identifier; nothing when it has none.
    std::function<std::optional<IconImage>(const std::string& signingID)> icon;

    struct Settings {
        std::shared_ptr<SessionMonitor> monitor;
        std::shared_ptr<BlocklistStore> lists;
        platform::SharedValues& shared;
        // Evaluates the readings' observer; must outlive every stream.
        platform::ObservationScheduler& scheduler;
        std::function<std::optional<IconImage>(const std::string& signingID)> icon;
    };
    [[nodiscard]] static BlockedAppsClient live(Settings settings);
    // Both report themselves, then as the preview.
    [[nodiscard]] static BlockedAppsClient unimplemented(IssueReporter reportIssue);
    // A stream that ends at once without a reading; no icons.
    [[nodiscard]] static BlockedAppsClient preview();

    // The program's wiring puts the live form in place; alone, the key reports that it did not.
    using Value = BlockedAppsClient;
    [[nodiscard]] static BlockedAppsClient liveValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static BlockedAppsClient testValue(const platform::DependencyValues& values) {
        return unimplemented(values.issueReporter());
    }
    [[nodiscard]] static BlockedAppsClient previewValue(const platform::DependencyValues&) { return preview(); }
};
inline constexpr platform::Dependency<BlockedAppsClient> blockedApps;

} // namespace mirelund::app
