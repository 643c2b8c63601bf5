#pragma once

// The two probe programs that the build gives different identities, a folder beside them to install copies in,
// and a library to preload into them.

#include "Platform/CodeSigning/CodeCheckError.h"
#include "Platform/CodeSigning/CodeRequirement.h"
#include "Platform/Ipc/PeerCheck.h"
#include "Platform/Testing/RootOnlyFolder.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace mirelund::platform {

inline void PrintTo(const CodeIdentity& identity, std::ostream* out) {
    *out << identity.identifier << " of team " << identity.team;
}
inline void PrintTo(const CodeRequirement& requirement, std::ostream* out) {
    *out << requirement.identifier << " of team " << requirement.team;
}
inline void PrintTo(CodeCheckProblem problem, std::ostream* out) { *out << problemName(problem); }
inline void PrintTo(const CodeCheckError& error, std::ostream* out) { *out << error.describe(); }
inline void PrintTo(const PeerRefusal& refusal, std::ostream* out) { *out << refusal.reason; }
inline void PrintTo(const RequirementError& error, std::ostream* out) { *out << error.describe(); }

} // namespace mirelund::platform

namespace mirelund::platform::testing {

inline const std::filesystem::path kDaemonProbe = MIRELUND_PROBE_DAEMON;
inline const std::filesystem::path kFilterProbe = MIRELUND_PROBE_FILTER;
inline const std::filesystem::path kPreloadedLibrary = MIRELUND_PRELOADED_LIBRARY;

inline const CodeRequirement kDaemonRequirement{"com.example.mirelund.daemon", "A1B2C3D4E5"};
inline const CodeRequirement kFilterRequirement{"com.example.mirelund.app.filter", "A1B2C3D4E5"};

// A folder beside the probes to install copies of them in.
class ProbeFolder : public RootOnlyFolder {
public:
    ProbeFolder() : RootOnlyFolder(kDaemonProbe.parent_path(), "mirelund-probes") {}
};

} // namespace mirelund::platform::testing
