// The sanitizers' options, built into every program and shared library of the sanitizer build
// (MirelundSanitize.cmake): the end-to-end tests start our programs with an environment of their own, which no
// ASAN_OPTIONS would reach. Each report is written to a file of its own, named after the program and its
// process, in the folder scripts/test makes and looks in after the run; a report ends the process that made it.

#include <dlfcn.h>

#define MIRELUND_REPORT_PATH MIRELUND_SANITIZER_REPORTS "/report"
#define MIRELUND_REPORTS "log_path=" MIRELUND_REPORT_PATH ":log_exe_name=1"

extern "C" {

// The tests preload fixture libraries of their own into our programs, which puts the sanitizer's runtime after
// them in the loading order; it still intercepts everything it must.
// Freed memory is held back 8 MiB at most: the daemon's tests bound its resident memory under a flood, and the
// default quarantine of 256 MiB keeps every buffer the flood frees.
// Reports name each frame by its file and offset and are read into lines afterwards (scripts/test): reading the
// debug information in the dying process can take longer than a test waits before it kills it, which cut a
// report off after its first line.
// An abort is reported with its stack as well: an exception that leaves the event loop ends the program there,
// and the frames still name the task it came from.
// No leak check at exit: all it finds there are tasks still waiting on a timer as a program's queue ends, whose
// frames Asio hands to that ended queue to free, so that they outlive it by the moment left before the exit.
[[gnu::used]] const char* __asan_default_options() {
    return MIRELUND_REPORTS ":verify_asan_link_order=0:quarantine_size_mb=8:detect_leaks=0:symbolize=0:handle_abort=1";
}

[[gnu::used]] const char* __ubsan_default_options() {
    return MIRELUND_REPORTS ":halt_on_error=1:print_stacktrace=1:symbolize=0";
}
}

namespace {

// UndefinedBehaviorSanitizer's runtime hands its report path to a function of the same name in
// AddressSanitizer's, which is loaded first and so takes its place; its own reports would then go to standard
// error. Its own function is called here, once both runtimes have started.
[[gnu::constructor]] void reportUndefinedBehaviourToFiles() {
    void* runtime = ::dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (runtime == nullptr) return;
    if (auto* setPath = reinterpret_cast<void (*)(const char*)>(::dlsym(runtime, "__sanitizer_set_report_path"))) {
        setPath(MIRELUND_REPORT_PATH);
    }
    ::dlclose(runtime);
}

} // namespace
