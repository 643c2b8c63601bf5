// A library that tests preload into the daemon to make one of its files fail as a failing disk would: while
// the file named by MIRELUND_FAILING_SWITCH exists, every open (MIRELUND_FAILING_CALL=open) or removal
// (=unlink) of a file whose name is MIRELUND_FAILING_NAME fails with EIO. Other files, and the same file
// while the switch is off, reach the system as usual.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

[[nodiscard]] bool failsNow(const char* call, const char* path) {
    const char* name = std::getenv("MIRELUND_FAILING_NAME");
    const char* failing = std::getenv("MIRELUND_FAILING_CALL");
    const char* toggle = std::getenv("MIRELUND_FAILING_SWITCH");
    if (name == nullptr || failing == nullptr || toggle == nullptr || path == nullptr) return false;
    if (std::strcmp(failing, call) != 0) return false;
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash == nullptr ? path : slash + 1, name) != 0) return false;
    return ::access(toggle, F_OK) == 0;
}

template <class Function>
[[nodiscard]] Function* next(const char* symbol) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, symbol));
}

// The mode argument is there only when the flags create a file.
[[nodiscard]] mode_t modeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

[[nodiscard]] int failed() {
    errno = EIO;
    return -1;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (failsNow("open", path)) return failed();
    return next<int(const char*, int, ...)>("open")(path, flags, mode);
}

int unlink(const char* path) {
    if (failsNow("unlink", path)) return failed();
    return next<int(const char*)>("unlink")(path);
}

} // extern "C"
