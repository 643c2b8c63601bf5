/*
 * Keeps the running session as one JSON file with a keeper marker derived from it. Saving and
 * removing touch the two in opposite order, so an interruption between the steps can leave them
 * apart; reconcileKeeper then derives the marker from the file again. Marker changes go through
 * syncKeeper, which logs a failure and returns normally.
 */
#include "DaemonCore/SessionStore.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Identities.h"

namespace mirelund::daemon {
namespace {

AppsBlocked appsBlockedBy(const SessionState& state) { return state.apps.empty() ? AppsBlocked::no : AppsBlocked::yes; }

bool isReadableSessionVersion(std::int64_t version) {
    return version >= SessionState::oldestReadableSchemaVersion && version <= SessionState::currentSchemaVersion;
}

} // namespace

// Members are set in declaration order: file_ builds its path from directory_, as the parameter is
// already moved from, and log_ takes the logger of file_.
SessionStore::SessionStore(std::filesystem::path directory, std::filesystem::path markerPath,
                           std::shared_ptr<platform::LogSink> logSink, RootOwnedFile::Syscalls syscalls)
    : directory_(std::move(directory)), file_{directory_ / fileName, std::move(syscalls),
                                              platform::Logger(logSink, LogSubsystem::daemon(), "keeper")},
      keeper_(std::move(markerPath)), log_(file_.log) {}

bool SessionStore::exists() const { return entryExists(file_.url); }

std::expected<std::optional<SessionState>, DaemonError> SessionStore::load() const {
    auto bytes = file_.read(maxFileSize);
    if (!bytes) {
        // Only a missing file may count as no session, because the coordinator's launch step
        // removes the block when nothing is stored.
        if (bytes.error().isMissingFile()) return std::nullopt;
        return std::unexpected(DaemonError::stateUnreadable);
    }
    auto state = decodeJsonText<SessionState>(*bytes);
    if (!state || !isReadableSessionVersion(state->schemaVersion) || !state->hasValidBreaks())
        return std::unexpected(DaemonError::stateUnreadable);
    // Sessions in memory carry the current version, as Timekeeper::start sets it, so a loaded one
    // can be compared with the running one.
    state->schemaVersion = SessionState::currentSchemaVersion;
    return std::move(*state);
}

std::expected<void, RootFileError> SessionStore::save(const SessionState& state) {
    SessionState stored = state;
    stored.schemaVersion = state.lowestSchemaVersion();
    if (auto written = file_.write(encodeJsonText(stored)); !written) return written;
    syncKeeper(appsBlockedBy(state));
    return {};
}

std::expected<void, RootFileError> SessionStore::remove() {
    syncKeeper(AppsBlocked::no);
    return file_.remove();
}

void SessionStore::reconcileKeeper() const {
    auto stored = load();
    if (stored && *stored) {
        syncKeeper(appsBlockedBy(**stored));
        return;
    }
    // Reached both when nothing is stored and when load failed; looking for the file tells the two
    // apart.
    if (!exists()) syncKeeper(AppsBlocked::no);
}

void SessionStore::syncKeeper(AppsBlocked appsBlocked) const {
    if (!keeper_.sync(appsBlocked)) log_.fault("keeper marker write failed");
}

} // namespace mirelund::daemon
