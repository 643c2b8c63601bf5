#pragma once

#include "DaemonCore/KeeperMarker.h"
#include "DaemonCore/RootOwnedFile.h"
#include "DaemonCore/SessionPersisting.h"
#include "Platform/Log/Logger.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace mirelund::daemon {

// The running session on disk, in "session.json" in the daemon's support folder, and the keeper marker kept in
// line with it: the marker exists exactly while the saved session blocks apps.
//
// The file is written crash-safely with mode 0600 (see RootOwnedFile) and with the lowest schema version that
// carries its content; a loaded session carries the current version whatever its file had. A file that cannot
// be read is never moved or deleted here: it stays for the daemon to report. A file larger than `maxFileSize`, or
// one that anyone but root could have written, cannot be read. Marker failures are logged at fault level under
// the "keeper" category and never fail a save or a removal.
class SessionStore final : public SessionPersisting {
public:
    static constexpr std::string_view fileName = "session.json";
    // A session at every limit (500 domains of 253 characters, 64 apps, 64 break windows) is some 200 KB of
    // JSON; a bigger file was not written by us.
    static constexpr std::size_t maxFileSize = 1024 * 1024;

    SessionStore(std::filesystem::path directory, std::filesystem::path markerPath,
                 std::shared_ptr<platform::LogSink> logSink,
                 RootOwnedFile::Syscalls syscalls = RootOwnedFile::Syscalls::live());

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] const std::filesystem::path& fileURL() const { return file_.url; }
    [[nodiscard]] const KeeperMarker& keeper() const { return keeper_; }

    [[nodiscard]] bool exists() const override;
    // A file of a version outside 1 to 5, or with break windows that fail hasValidBreaks, is unreadable too.
    [[nodiscard]] std::expected<std::optional<SessionState>, DaemonError> load() const override;
    // The marker follows only once the file is written; a failed write leaves both as they were.
    [[nodiscard]] std::expected<void, RootFileError> save(const SessionState& state) override;
    // Lowers the marker first, then removes the file.
    [[nodiscard]] std::expected<void, RootFileError> remove() override;

    // Brings the marker in line with the stored session, as after a crash. With no session file the marker is
    // removed; with one that cannot be read it is left alone.
    void reconcileKeeper() const;

private:
    void syncKeeper(AppsBlocked appsBlocked) const;

    std::filesystem::path directory_;
    RootOwnedFile file_;
    KeeperMarker keeper_;
    platform::Logger log_;
};

} // namespace mirelund::daemon
