#pragma once

#include "Platform/Runtime/UniqueFd.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirelund::daemon {

// Why the daemon may not run on this root.
struct InstanceLockError {
    enum class Kind {
        // Another daemon holds the lock.
        heldByAnother,
        // The folder cannot be made the process's own alone, or a call failed.
        unusable,
    };
    Kind kind = Kind::unusable;
    std::string reason;

    bool operator==(const InstanceLockError&) const = default;
};

// One daemon per root: an exclusive lock on a file in the daemon's state folder, held until the process ends
// or executes another program. Claiming never waits: a second daemon learns at once that the lock is held and
// must then leave every file and socket alone.
//
// The folder is made if missing and taken back if careless root left it open: root's, mode 0700, as the
// daemon's files demand. A lock file in it that is not the process's own regular file with one link (another
// user's, a link, a pipe) was put there while the folder was open and is replaced, never used; the lock file is
// mode 0600. So no other user can open, hold or replace the lock. A link or anything else in place of the folder
// is refused. The descriptor is close-on-exec: a handover that executes the new program releases the lock for
// the successor to take again.
class InstanceLock {
public:
    static constexpr std::string_view fileName = "daemon.lock";

    [[nodiscard]] static std::expected<InstanceLock, InstanceLockError> claim(const std::filesystem::path& folder);

private:
    explicit InstanceLock(platform::UniqueFd file) : file_(std::move(file)) {}

    platform::UniqueFd file_;
};

} // namespace mirelund::daemon
