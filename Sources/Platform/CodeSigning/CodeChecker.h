#pragma once

#include "Platform/CodeSigning/CodeCheckError.h"
#include "Platform/CodeSigning/CodeRequirement.h"
#include "Platform/Ipc/PeerCheck.h"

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

    // The process at the other end of a connection, as it is now, held by the pidfd the IPC layer took when
    // it was made. A process that has ended since is `processGone`, even if its pid has been given to another
    // process.
    [[nodiscard]] virtual std::expected<void, CodeCheckError> checkPeer(const PeerCredentials& peer,
                                                                        const CodeRequirement& requirement) const = 0;
    // The file at `path` (a symbolic link is followed), as a replacement program to be started from it.
    [[nodiscard]] virtual std::expected<void, CodeCheckError> checkFile(const std::filesystem::path& path,
                                                                        const CodeRequirement& requirement) const = 0;
    // This process, judged as a peer would judge it: it fails once the file it runs from has been deleted or
    // replaced, since peers then can no longer trust it.
    [[nodiscard]] virtual std::expected<void, CodeCheckError> checkSelf(const CodeRequirement& requirement) const = 0;
};

// Whom a peer must run as, besides running code that satisfies the requirement.
enum class PeerUser {
    anyone,
    root, // a program that only root starts: one run by a user is refused before its code is looked at
};

// The IPC layer's check of a peer: it must run as `user` and `checker` must find that it satisfies
// `requirement`. The checker must outlive the check.
[[nodiscard]] PeerCheck requirePeer(const CodeChecker& checker, CodeRequirement requirement,
                                    PeerUser user = PeerUser::anyone);

} // namespace mirelund::platform
