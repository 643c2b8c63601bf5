/*
 * Gives a process the identity recorded in its own executable. identityOf opens the executable
 * through the process's /proc folder, confirms that the pid still belongs to the token's process,
 * requires an installation by root, and only then reads the record. The order matters: a record in
 * a file anyone could write would prove nothing. A failure at any step gives no identity.
 */
#include "Platform/AppIdentity/EmbeddedAppIdentity.h"

#include "Platform/CodeSigning/EmbeddedIdentity.h"
#include "Platform/CodeSigning/InstalledByRoot.h"
#include "Platform/Runtime/UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>

namespace mirelund::platform {

std::optional<SigningIdentity> EmbeddedAppIdentity::identityOf(const ProcessToken& token) const {
    const auto folderName = fmt::format("/proc/{}", token.pid());
    const UniqueFd folder(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::nullopt;
    const UniqueFd executable(::openat(folder.get(), "exe", O_RDONLY | O_CLOEXEC));
    if (!executable) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    // readlinkat writes no closing NUL, so the returned length is what cuts the buffer to the
    // path.
    const auto length = ::readlinkat(folder.get(), "exe", target.data(), target.size());
    if (length < 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    // Checked after the opening: the executable open is then that of the token's process, not of a successor.
    const auto version = currentPidVersion(token.pid());
    if (!version || *version != token.pidVersion()) return std::nullopt;
    if (!checkInstalledByRoot(executable.get(), target)) return std::nullopt;
    auto identity = readEmbeddedIdentity(executable.get(), target);
    if (!identity) return std::nullopt;
    SigningIdentity signing{.identifier = std::move(identity->identifier)};
    // An empty team is left unset, so a record without one gives no team rather than an empty
    // name.
    if (!identity->team.empty()) signing.team = std::move(identity->team);
    return signing;
}

} // namespace mirelund::platform
