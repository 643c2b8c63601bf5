/*
 * Hashes an app by its signingID and then its teamID, which may be absent, as one value.
 */
#include "MirelundCore/ResolvedApp.h"

#include "MirelundCore/HashCombine.h"

std::size_t std::hash<mirelund::ResolvedApp>::operator()(const mirelund::ResolvedApp& app) const noexcept {
    return mirelund::hashCombine(std::hash<std::string>{}(app.signingID),
                                 std::hash<std::optional<std::string>>{}(app.teamID));
}
