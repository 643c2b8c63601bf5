/*
 * Forks, installs a seccomp filter in the child alone, runs the body there and brings its answer
 * back as the exit status. The table at the end supplies call numbers and errors to feed it one at
 * a time.
 */
#include "Platform/Testing/FailingSyscall.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace mirelund::platform::testing {

bool holdsWhileFailing(long syscall, int error, const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Each jump gives how many instructions to skip when equal and when not. On x86-64 the
        // first skips the early allow; a matching call number then falls through to the error, and
        // others skip to the last allow. For ENOSPC (28) the call returns -1 with errno 28 without
        // being carried out.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(syscall), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // An unprivileged process may install a filter only after giving up new privileges.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    // A child ended by a signal counts as false too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::span<const FailingCall> writeFailures() {
    static constexpr FailingCall kCalls[] = {
        {"open", SYS_openat, EIO},         {"write", SYS_write, ENOSPC},      {"fsync", SYS_fsync, EIO},
        {"fdatasync", SYS_fdatasync, EIO}, {"chmod", SYS_chmod, EIO},         {"fchmod", SYS_fchmod, EIO},
        {"fchmodat", SYS_fchmodat, EIO},   {"chown", SYS_chown, EIO},         {"fchown", SYS_fchown, EIO},
        {"lchown", SYS_lchown, EIO},       {"fchownat", SYS_fchownat, EIO},   {"rename", SYS_rename, EIO},
        {"renameat", SYS_renameat, EIO},   {"renameat2", SYS_renameat2, EIO}, {"unlink", SYS_unlink, EIO},
        {"unlinkat", SYS_unlinkat, EIO},   {"close", SYS_close, EIO},
    };
    return kCalls;
}

} // namespace mirelund::platform::testing
