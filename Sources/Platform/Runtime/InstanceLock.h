#pragma once

#include "Platform/Runtime/UniqueFd.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirelund::platform {

// Why a program may not run on this root.
struct InstanceLockError {
    enum class Kind {
        // Another instance holds the lock.
        heldByAnother,
        // The folder cannot be made the process's own alone, or a call failed.
        unusable,
    };
    Kind kind = Kind::unusable;
    std::string reason;

    bool operator==(const InstanceLockError&) const = default;
};

// One instance of a program per root: an exclusive lock on the program's own folder itself, held until the
// process ends or executes another program. The folder is locked rather than a file in it, so that no file
// removed by hand lets a second instance in. Claiming never waits: a second instance learns at once that the
// lock is held and must then leave every file and socket alone.
//
// The folder is root's (the process's user's when not run as root), mode 0700: one that careless root left
// open is taken back. A missing one is made under a hidden name beside it and renamed into place already
// locked, so no one ever finds it unlocked; missing parents are made as well. A link or anything else in place
// of the folder is refused. Whoever opened the folder while it was open could hold its lock: a lock held by no
// live process of this process's user is theirs, and the folder is then replaced by a fresh one holding the same
// entries, which no one else has open. So no other user can open, hold or replace the lock. The descriptor is
// close-on-exec: a handover that executes the new program releases the lock for the successor to take again.
class InstanceLock {
public:
    // What `keep` found.
    enum class Kept {
        unchanged,
        // The folder was gone: a fresh one was made and locked.
        madeAgain,
        // Another folder stood in its place, made since by hand or by a writer: it is the one locked now.
        takenAgain,
    };

    // `program` names the holder in the refusal: "another <program> holds <folder>".
    [[nodiscard]] static std::expected<InstanceLock, InstanceLockError> claim(const std::filesystem::path& folder,
                                                                              std::string_view program);

    // The folder at the path is still the one locked; when it was removed or replaced, it is claimed again as
    // `claim` does and held instead. Fails as `claim` does, the folder locked so far still held: heldByAnother
    // when a second instance took the folder while it was gone.
    [[nodiscard]] std::expected<Kept, InstanceLockError> keep();

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    InstanceLock(std::filesystem::path folder, std::string program, UniqueFd held);

    std::filesystem::path folder_;
    std::string program_;
    UniqueFd held_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace mirelund::platform
