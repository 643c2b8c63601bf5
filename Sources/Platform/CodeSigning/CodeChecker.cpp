/*
 * Compares the identity some code carries with the required one, and wraps a checker as a peer
 * check for the IPC layer, turning its errors into refusals.
 */
#include "Platform/CodeSigning/CodeChecker.h"

#include <fmt/format.h>

namespace mirelund::platform {

std::expected<void, CodeCheckError> checkIdentity(std::string_view subject, const CodeIdentity& identity,
                                                  const CodeRequirement& requirement) {
    if (requirement.isSatisfiedBy(identity)) return {};
    return std::unexpected(
        CodeCheckError{CodeCheckProblem::otherIdentity,
                       fmt::format("{} carries {} of team {}, not {} of team {}", subject, identity.identifier,
                                   identity.team, requirement.identifier, requirement.team)});
}

PeerCheck requirePeer(const CodeChecker& checker, CodeRequirement requirement, PeerUser user) {
    // The requirement is moved into the closure, which outlives this call; the checker is held by
    // reference only.
    return [&checker, requirement = std::move(requirement),
            user](const PeerCredentials& peer) -> std::expected<void, PeerRefusal> {
        // With `root`, a peer of uid 1000 is refused here and `checkPeer` is not called; with
        // `anyone`, the uid plays no part here.
        if (user == PeerUser::root && peer.uid != 0) {
            return std::unexpected(PeerRefusal{fmt::format("runs as uid {}, not as root", peer.uid)});
        }
        const auto checked = checker.checkPeer(peer, requirement);
        if (!checked) return std::unexpected(PeerRefusal{checked.error().describe()});
        return {};
    };
}

} // namespace mirelund::platform
