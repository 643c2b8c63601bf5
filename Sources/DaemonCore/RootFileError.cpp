#include "DaemonCore/RootFileError.h"

#include <cerrno>
#include <fmt/core.h>
#include <system_error>

namespace mirelund::daemon {

RootFileError RootFileError::cannotOpenTemporaryFile(std::string path, int errnoValue) {
    return {Kind::cannotOpenTemporaryFile, {}, std::move(path), errnoValue};
}

RootFileError RootFileError::renameFailed(std::string path, int errnoValue) {
    return {Kind::renameFailed, {}, std::move(path), errnoValue};
}

RootFileError RootFileError::failed(std::string call, std::string path, int errnoValue) {
    return {Kind::failedCall, std::move(call), std::move(path), errnoValue};
}

bool RootFileError::isMissingFile() const {
    return errnoValue == ENOENT;
}

std::string RootFileError::describe() const {
    const auto reason = std::generic_category().message(errnoValue);
    switch (kind) {
    case Kind::cannotOpenTemporaryFile: return fmt::format("cannot open temporary file {}: {}", path, reason);
    case Kind::renameFailed: return fmt::format("rename over {} failed: {}", path, reason);
    case Kind::failedCall: break;
    }
    return fmt::format("{} {}: {}", call, path, reason);
}

} // namespace mirelund::daemon
