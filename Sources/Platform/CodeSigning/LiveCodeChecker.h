#pragma once

#include "Platform/CodeSigning/CodeChecker.h"

namespace mirelund::platform {

// Code satisfies a requirement when the executable carries an identity record that matches it (see
// EmbeddedIdentity.h) and is installed by root (see InstalledByRoot.h). A process's executable is opened
// through /proc while a pidfd holds the process, and the process is confirmed alive afterwards, so a pid
// handed on to another process cannot pass for the one that connected.
//
// Reading another user's process needs privilege: an unprivileged caller checking a root peer is refused
// with `unreadable` (EACCES).
class LiveCodeChecker final : public CodeChecker {
public:
    [[nodiscard]] std::expected<void, CodeCheckError> checkPeer(const PeerCredentials& peer,
                                                                const CodeRequirement& requirement) const override;
    [[nodiscard]] std::expected<void, CodeCheckError> checkFile(const std::filesystem::path& path,
                                                                const CodeRequirement& requirement) const override;
    [[nodiscard]] std::expected<void, CodeCheckError> checkSelf(const CodeRequirement& requirement) const override;
};

} // namespace mirelund::platform
