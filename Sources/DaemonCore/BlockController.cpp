/*
 * Puts the block into the hosts file and takes it out again, as a read, a check and a write under
 * one process-wide lock. apply validates its input first, then refuses a file that already holds a
 * region. removeIfPresent takes the lock around removeRegionsLocked, which a caller already
 * holding the lock can use directly. Both public changes finish with announce, after the lock is
 * released.
 */
#include "DaemonCore/BlockController.h"

#include "DaemonCore/DNSCache.h"
#include "DaemonCore/HostsDocument.h"
#include "MirelundCore/DomainValidator.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/SessionLimits.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Log/Logger.h"

#include <fmt/core.h>

namespace mirelund::daemon {
namespace {

// Widens the write error to BlockError: whichever alternative it holds is moved into the larger
// variant unchanged.
[[nodiscard]] std::unexpected<BlockError> failure(HostsWriteError error) {
    return std::unexpected(std::visit([](auto&& cause) -> BlockError { return std::move(cause); }, std::move(error)));
}

// What follows a change of the block, outside the lock: the flush's tools may take seconds.
void announce(const BlockController& controller, std::string_view message) {
    if (controller.flushesDNS) DNSCache::flush(controller.runTool, controller.logSink);
    platform::Logger(controller.logSink, LogSubsystem::daemon(), "block").notice(message);
}

} // namespace

std::mutex& BlockController::mutationLock() {
    // A function-local static is created once, even when threads race to the first call, so every
    // copy of the controller locks the same mutex.
    static std::mutex lock;
    return lock;
}

std::expected<bool, FileError> BlockController::hasActiveBlock() const {
    const auto bytes = hostsFile.readData();
    if (!bytes) return std::unexpected(bytes.error());
    return HostsDocument::containsManagedRegion(*bytes);
}

std::expected<void, BlockError> BlockController::apply(std::span<const std::string> domains, double duration,
                                                       const Uuid& sessionID) const {
    if (!SessionLimits::contains(duration)) return std::unexpected(DaemonError::durationOutOfRange);
    const auto validated = DomainValidator::validate(domains);
    if (!validated) return std::unexpected(validated.error());
    {
        const std::scoped_lock locked(mutationLock());
        // The read belongs under the same lock as the write: otherwise two callers could both find
        // no region, and the second write would replace the first.
        const auto bytes = hostsFile.readData();
        if (!bytes) return std::unexpected(bytes.error());
        if (HostsDocument::containsManagedRegion(*bytes)) return std::unexpected(DaemonError::sessionAlreadyActive);
        const auto written = hostsFile.writeData(HostsDocument::application(*validated, sessionID, *bytes).pieces());
        if (!written) return failure(written.error());
    }
    // Counts the validated list, which is what was written, not the list passed in.
    announce(*this, fmt::format("blocked {} domains, session {}", validated->size(), sessionID.text()));
    return {};
}

std::expected<void, BlockError> BlockController::removeIfPresent() const {
    // Declared outside the locked scope so that the result outlives the lock and can be acted on
    // without it.
    std::expected<bool, BlockError> removed;
    {
        const std::scoped_lock locked(mutationLock());
        removed = removeRegionsLocked();
    }
    if (!removed) return std::unexpected(std::move(removed.error()));
    // False means the file held no region, so there is no change to flush or log.
    if (*removed) announce(*this, "removed block");
    return {};
}

std::expected<bool, BlockError> BlockController::removeRegionsLocked() const {
    const auto bytes = hostsFile.readData();
    if (!bytes) return std::unexpected(bytes.error());
    // One pass over a file of megabytes finds both whether there is a block and what stays without it.
    const auto removal = HostsDocument::removal(*bytes);
    if (!removal.removesRegion) return false;
    const auto written = hostsFile.writeData(removal.pieces());
    if (!written) return failure(written.error());
    // Read back a piece at a time: no second copy of the file is held to check it.
    const auto left = hostsFile.holdsRegion();
    if (!left) return std::unexpected(left.error());
    // The write reported success, yet a region is still found, so the removal is not reported as
    // done.
    if (*left) return std::unexpected(DaemonError::removalUnverified);
    return true;
}

} // namespace mirelund::daemon
