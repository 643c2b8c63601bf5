#pragma once

#include "DaemonCore/RootOwnedFile.h"
#include "MirelundCore/ScheduleSet.h"
#include "Platform/Log/Logger.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace mirelund::daemon {

// Why saving schedules failed: the set was refused by validation, it could not be encoded, or the file could
// not be written or removed. Whatever failed, the file is as it was.
using ScheduleSaveError = std::variant<DaemonError, EncodeError, RootFileError>;

// The schedule set on disk, in "schedules.json" in the daemon's support folder. Every call goes to the file;
// nothing is cached and nothing is locked here, so callers serialise changes themselves.
//
// A daemon without schedules has no file at all: saving an empty set removes it. A file that cannot be used
// never fails a load: it is moved aside as "schedules.json.broken" (replacing an earlier one), logged under the
// "schedules" category, and reported with its reason, so the daemon carries on with no schedules. Should even
// the move fail, the file stays and every later load finds it unusable again. A file larger than `maxFileSize`,
// one that anyone but root could have written, or something else than a regular file is unusable. A read that
// fails as a failing disk fails it (an I/O error, a full disk) says nothing of the file: it is reported as
// unreadable and the file stays where it is for the next load.
class ScheduleStore {
public:
    static constexpr std::string_view fileName = "schedules.json";
    static constexpr std::string_view brokenFileName = "schedules.json.broken";
    // A set at every limit (32 schedules, each with 500 domains of 253 characters, 64 apps, 64 lists and its
    // history) is some 5 MB of JSON; a bigger file was not written by us.
    static constexpr std::size_t maxFileSize = 16 * 1024 * 1024;

    // The file existed but could not be used; it has been moved aside unless that failed too.
    struct Quarantined {
        std::string reason;
        bool operator==(const Quarantined&) const = default;
    };
    // The file is there but could not be read this time; it stays where it is.
    struct Unreadable {
        FileError failure;
        bool operator==(const Unreadable&) const = default;
    };
    // There is no file.
    struct None {
        bool operator==(const None&) const = default;
    };
    // The validated set, so not necessarily the bytes as stored.
    using Load = std::variant<ScheduleSet, Quarantined, Unreadable, None>;

    ScheduleStore(std::filesystem::path directory, std::shared_ptr<platform::LogSink> logSink,
                  RootOwnedFile::Syscalls syscalls = RootOwnedFile::Syscalls::live());

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] const std::filesystem::path& fileURL() const { return file_.url; }
    [[nodiscard]] const std::filesystem::path& brokenFileURL() const { return brokenFileURL_; }

    // Asks the file system only, so it may be called without the callers' lock.
    [[nodiscard]] bool exists() const;
    [[nodiscard]] Load load() const;
    // Writes the validated set with the lowest schema version that carries it, or removes the file when no
    // schedule is left; answers the set as written (the empty set when removed).
    [[nodiscard]] std::expected<ScheduleSet, ScheduleSaveError> save(const ScheduleSet& set) const;
    // A file that is already gone counts as removed.
    [[nodiscard]] std::expected<void, RootFileError> remove() const;

private:
    [[nodiscard]] Load quarantine(std::string reason) const;

    std::filesystem::path directory_;
    RootOwnedFile file_;
    std::filesystem::path brokenFileURL_;
    platform::Logger log_;
};

} // namespace mirelund::daemon
