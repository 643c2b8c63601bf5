#include "Platform/Runtime/QueueRules.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace mirelund::platform {

std::string WatchError::describe() const { return call + ": " + std::strerror(errorNumber); }

namespace queue_rules {

std::expected<void, WatchError> checkWatchable(int descriptor, std::string_view operation) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::unexpected(WatchError{"fstat", errno});
    // Such descriptors always read as ready, so a watch on them would only spin.
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return std::unexpected(WatchError{std::string(operation), EPERM});
    }
    return {};
}

} // namespace queue_rules
} // namespace mirelund::platform
