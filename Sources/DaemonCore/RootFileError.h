#pragma once

#include <string>

namespace mirelund::daemon {

// Why an operation on one of the daemon's files failed. The writer's own two failures have kinds of their own;
// every other failed system call is `failedCall`, naming the call. All carry the file and the errno value.
struct RootFileError {
    enum class Kind { cannotOpenTemporaryFile, renameFailed, failedCall };

    Kind kind = Kind::failedCall;
    // The system call that failed ("open", "fsync", …); empty for the writer's own two kinds.
    std::string call;
    std::string path;
    int errnoValue = 0;

    [[nodiscard]] static RootFileError cannotOpenTemporaryFile(std::string path, int errnoValue);
    // `path` is the file the temporary file was to replace.
    [[nodiscard]] static RootFileError renameFailed(std::string path, int errnoValue);
    [[nodiscard]] static RootFileError failed(std::string call, std::string path, int errnoValue);

    // Whether the failure says that the file (or a folder on its path) does not exist.
    [[nodiscard]] bool isMissingFile() const;
    // "fsync /var/lib/x/.session.json-….tmp: Input/output error"
    [[nodiscard]] std::string describe() const;

    bool operator==(const RootFileError&) const = default;
};

} // namespace mirelund::daemon
