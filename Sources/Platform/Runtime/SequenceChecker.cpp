/*
 * In builds without NDEBUG, prints which call broke the thread rule, then aborts.
 */
#include "Platform/Runtime/SequenceChecker.h"

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>

namespace mirelund::platform {

void SequenceChecker::calledOffItsThread(const std::source_location& caller) {
    std::fprintf(stderr, "%s:%u: %s was called off the main queue's thread\n", caller.file_name(),
                 static_cast<unsigned>(caller.line()), caller.function_name());
    // abort() need not flush stdio, so the message goes out first.
    std::fflush(stderr);
    std::abort();
}

} // namespace mirelund::platform
#endif
