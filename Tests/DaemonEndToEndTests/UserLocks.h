#pragma once

// A hostile local user who holds locks on files that anyone may open, for as long as the test likes.

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace mirelund::daemon::testing {

// A process of the unprivileged user nobody (uid and gid 65534) that opens each file for reading, as any user
// may, and holds a flock on it until the object goes or `release` is called. The files and the folders above
// them must let others in.
class UserLocks {
public:
    struct Lock {
        std::filesystem::path file;
        int operation = 0; // LOCK_SH or LOCK_EX
    };

    // Returns once every lock is held; throws std::runtime_error, naming the file, when one cannot be taken.
    explicit UserLocks(const std::vector<Lock>& locks);
    UserLocks(const UserLocks&) = delete;
    UserLocks& operator=(const UserLocks&) = delete;
    ~UserLocks() { release(); }

    // Ends the process, and so its locks.
    void release();

private:
    pid_t pid_ = -1;
};

} // namespace mirelund::daemon::testing
