#pragma once

#include "MirelundCore/Files/FileSystem.h"

#include <string>

namespace mirelund::daemon {

// Why an operation on one of the daemon's files failed: the failed call, with the writer's own two failures
// marked by kinds of their own.
struct RootFileError {
    enum class Kind { cannotOpenTemporaryFile, renameFailed, failedCall };

    Kind kind = Kind::failedCall;
    FileError file;

    // `path` is the file the temporary file was to replace.
    [[nodiscard]] static RootFileError renameFailed(std::string path, int code);
    [[nodiscard]] static RootFileError failed(std::string call, std::string path, int code);

    // "rename over /var/lib/x/session.json failed: Input/output error"
    [[nodiscard]] std::string describe() const;

    bool operator==(const RootFileError&) const = default;
};

} // namespace mirelund::daemon
