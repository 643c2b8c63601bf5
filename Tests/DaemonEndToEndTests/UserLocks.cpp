#include "DaemonEndToEndTests/UserLocks.h"

#include "Platform/Runtime/UniqueFd.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mirelund::daemon::testing {
namespace {

constexpr uid_t kNobodyUid = 65534;

// What the user's process tells once it holds every lock, or could not take one.
struct Outcome {
    std::size_t failedAt = 0; // the index of the file; the number of files when none failed
    int error = 0;
};

} // namespace

UserLocks::UserLocks(const std::vector<Lock>& locks) {
    // Everything the child needs is made before the fork, so that it only makes system calls.
    std::vector<std::string> files;
    for (const auto& lock : locks) files.push_back(lock.file.string());
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2: " + std::string(std::strerror(errno)));
    const platform::UniqueFd reading(report[0]);
    platform::UniqueFd writing(report[1]);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid_ == 0) {
        Outcome outcome{.failedAt = files.size()};
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyUid) != 0 || ::setuid(kNobodyUid) != 0)
            outcome.error = errno;
        // Set once it is nobody, since a change of user clears it: it must not outlive a test that crashed.
        (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (std::size_t index = 0; outcome.error == 0 && index < files.size(); ++index) {
            const int fd = ::open(files[index].c_str(), O_RDONLY); // held until the process ends
            if (fd < 0 || ::flock(fd, locks[index].operation | LOCK_NB) != 0) outcome = {index, errno};
        }
        (void)::write(writing.get(), &outcome, sizeof outcome);
        if (outcome.error != 0) ::_exit(1);
        for (;;) ::pause();
    }
    writing.reset();

    Outcome outcome{.failedAt = files.size(), .error = EPIPE};
    (void)::read(reading.get(), &outcome, sizeof outcome);
    if (outcome.error == 0) return;
    release();
    const std::string what = outcome.failedAt < files.size() ? files[outcome.failedAt] : "anything as nobody";
    throw std::runtime_error("the user could not lock " + what + ": " + std::strerror(outcome.error));
}

void UserLocks::release() {
    if (pid_ <= 0) return;
    (void)::kill(pid_, SIGKILL);
    (void)::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace mirelund::daemon::testing
