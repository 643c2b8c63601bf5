#pragma once

#include "Platform/CodeSigning/CodeCheckError.h"
#include "Platform/CodeSigning/CodeRequirement.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace mirelund::platform {

// The rule every checker shares: the identity that `subject` carries must be the one the requirement names.
[[nodiscard]] std::expected<void, CodeCheckError> checkIdentity(std::string_view subject, const CodeIdentity& identity,
                                                                const CodeRequirement& requirement);

// Decides whether code satisfies a requirement: the process at the other end of a connection, a file on disk,
// or the running process itself. Each check either passes or says why not; a check never changes anything.
// Safe to call from several threads at once.
class CodeChecker {
public:
    virtual ~CodeChecker() = default;

    // The process that connected the Unix stream socket `socket`, as it is now. A process that has ended
    // since it connected is `processGone`, even if its pid has been given to another process.
    [[nodiscard]] virtual std::expected<void, CodeCheckError> checkPeer(int socket,
                                                                        const CodeRequirement& requirement) const = 0;
    // The file at `path` (a symbolic link is followed), as a replacement program to be started from it.
    [[nodiscard]] virtual std::expected<void, CodeCheckError> checkFile(const std::filesystem::path& path,
                                                                        const CodeRequirement& requirement) const = 0;
    // This process, judged as a peer would judge it: it fails once the file it runs from has been deleted or
    // replaced, since peers then can no longer trust it.
    [[nodiscard]] virtual std::expected<void, CodeCheckError> checkSelf(const CodeRequirement& requirement) const = 0;
};

} // namespace mirelund::platform
