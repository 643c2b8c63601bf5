/*
 * Clears the calling process's dumpable flag through prctl and passes a failure back as its errno,
 * which becomes text only when the error is described.
 */
#include "Platform/CodeSigning/NonDumpable.h"

#include <fmt/format.h>

#include <sys/prctl.h>

#include <cerrno>
#include <system_error>

namespace mirelund::platform {

std::string NonDumpableError::describe() const {
    return fmt::format("prctl PR_SET_DUMPABLE: {}", std::generic_category().message(code));
}

std::expected<void, NonDumpableError> makeNonDumpable() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return std::unexpected(NonDumpableError{errno});
    return {};
}

} // namespace mirelund::platform
