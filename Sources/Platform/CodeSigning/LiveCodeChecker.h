#pragma once

#include "Platform/CodeSigning/CodeChecker.h"

namespace mirelund::platform {

// Code satisfies a requirement when the executable is installed by root (see InstalledByRoot.h) and carries an
// identity record that matches it (see EmbeddedIdentity.h), in that order, so that no file another user could
// have written is parsed. A running process must further run no code but files installed by root and have no
// thread traced (see LoadedCode.h), since otherwise the user who started it can make our program say anything.
// A process is opened through /proc while a pidfd holds it, and confirmed alive afterwards, so a pid handed on
// to another process cannot pass for the one that connected.
//
// Reading another user's process needs privilege: an unprivileged caller checking a root peer is refused
// with `unreadable` (EACCES), and so is one checking itself, which cannot read its own map_files.
class LiveCodeChecker final : public CodeChecker {
public:
    [[nodiscard]] std::expected<void, CodeCheckError> checkPeer(const PeerCredentials& peer,
                                                                const CodeRequirement& requirement) const override;
    [[nodiscard]] std::expected<void, CodeCheckError> checkFile(const std::filesystem::path& path,
                                                                const CodeRequirement& requirement) const override;
    [[nodiscard]] std::expected<void, CodeCheckError> checkSelf(const CodeRequirement& requirement) const override;
};

} // namespace mirelund::platform
