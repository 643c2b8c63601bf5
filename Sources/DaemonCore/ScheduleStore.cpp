/*
 * Turns the schedules file into one of four load results and writes a set back only after
 * validating it. A load passes through reading, decoding, the version check and validation; a
 * failure at the last three, or a read error that condemns the file, ends in quarantine, which
 * moves the file aside. All file work goes through the one RootOwnedFile and its replaceable
 * calls.
 */
#include "DaemonCore/ScheduleStore.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Identities.h"

#include <fmt/format.h>

#include <cerrno>

namespace mirelund::daemon {
namespace {

bool isReadableScheduleVersion(std::int64_t version) {
    return version >= ScheduleSet::oldestReadableSchemaVersion && version <= ScheduleSet::currentSchemaVersion;
}

// Whether a failed read says the file itself is not one to use: another's, too large, or no regular file.
bool condemnsTheFile(const FileError& failure) {
    // Codes not listed, such as EIO, give false, so load leaves the file in place and answers
    // Unreadable.
    switch (failure.code) {
    case EACCES:
    case EFBIG:
    case EISDIR:
    case EINVAL:
    case ELOOP:
    case ENOTDIR: return true;
    default: return false;
    }
}

} // namespace

// Members are built in the order the class declares them: directory_ must stay ahead of file_ and
// brokenFileURL_, and file_ ahead of log_, which copies its logger.
ScheduleStore::ScheduleStore(std::filesystem::path directory, std::shared_ptr<platform::LogSink> logSink,
                             RootOwnedFile::Syscalls syscalls)
    : directory_(std::move(directory)), file_{directory_ / fileName, std::move(syscalls),
                                              platform::Logger(logSink, LogSubsystem::daemon(), "schedules")},
      brokenFileURL_(directory_ / brokenFileName), log_(file_.log) {}

bool ScheduleStore::exists() const { return entryExists(file_.url); }

ScheduleStore::Load ScheduleStore::load() const {
    auto bytes = file_.read(maxFileSize);
    if (!bytes) {
        // Tested before anything else because having no file is a normal state, to be neither
        // logged as an error nor moved aside.
        if (bytes.error().isMissingFile()) return None{};
        if (condemnsTheFile(bytes.error())) return quarantine(bytes.error().describe());
        log_.error(fmt::format("schedules.json could not be read ({}) — keeping it", bytes.error().describe()));
        return Unreadable{std::move(bytes.error())};
    }
    auto decoded = decodeJsonText<ScheduleSet>(*bytes);
    if (!decoded) return quarantine("the file could not be decoded");
    // Checked ahead of validation, so that a version outside the readable range is named as the
    // reason.
    if (!isReadableScheduleVersion(decoded->schemaVersion))
        return quarantine(fmt::format("schema version {} is not one we read", decoded->schemaVersion));
    auto valid = decoded->validated();
    if (!valid) return quarantine("a schedule in the file is no longer one we would accept");
    return std::move(*valid);
}

std::expected<ScheduleSet, ScheduleSaveError> ScheduleStore::save(const ScheduleSet& set) const {
    auto valid = set.validated();
    if (!valid) return std::unexpected(valid.error());
    // Asks the validated set, not the argument, since that is what would be written.
    if (valid->isEmpty()) {
        if (auto removed = file_.remove(); !removed) return std::unexpected(std::move(removed.error()));
        return ScheduleSet{};
    }
    // The version is changed on a copy, so the returned set keeps the one validation gave it.
    auto stored = *valid;
    stored.schemaVersion = stored.lowestSchemaVersion();
    // A number that JSON cannot hold must fail here: written as null it would cost the whole set at next load.
    auto bytes = encodeFiniteJsonText(stored);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto written = file_.write(*bytes); !written) return std::unexpected(std::move(written.error()));
    return std::move(*valid);
}

std::expected<void, RootFileError> ScheduleStore::remove() const { return file_.remove(); }

ScheduleStore::Load ScheduleStore::quarantine(std::string reason) const {
    log_.error(fmt::format("schedules.json unusable ({}) — moving it aside", reason));
    (void)file_.syscalls.removeFile(brokenFileURL_);
    // The removal before this may fail simply because no earlier broken file exists, so its result
    // is dropped; only the move decides what is logged. The folder is flushed only once the move
    // has succeeded, and the caller gets Quarantined either way.
    if (auto moved = file_.syscalls.moveFile(file_.url, brokenFileURL_); !moved) {
        log_.fault(fmt::format("could not move schedules.json aside: {}", moved.error().describe()));
    } else {
        file_.flushFolder();
    }
    return Quarantined{std::move(reason)};
}

} // namespace mirelund::daemon
