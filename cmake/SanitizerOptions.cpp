// The sanitizers' options, built into every program and shared library of the sanitizer build
// (MirelundSanitize.cmake): the end-to-end tests start our programs with an environment of their own, which no
// ASAN_OPTIONS would reach. Each report is written to a file of its own, named after the program and its
// process, in the folder scripts/test makes and looks in after the run; a report ends the process that made it.

#define MIRELUND_REPORTS "log_path=" MIRELUND_SANITIZER_REPORTS "/report:log_exe_name=1"

extern "C" {

// The tests preload fixture libraries of their own into our programs, which puts the sanitizer's runtime after
// them in the loading order; it still intercepts everything it must.
[[gnu::used]] const char* __asan_default_options() { return MIRELUND_REPORTS ":verify_asan_link_order=0"; }

[[gnu::used]] const char* __ubsan_default_options() {
    return MIRELUND_REPORTS ":halt_on_error=1:print_stacktrace=1";
}

}
