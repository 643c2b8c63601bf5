#pragma once

// The two probe programs that the build gives different identities, and a folder beside them to install
// copies in.

#include "Platform/CodeSigning/CodeCheckError.h"
#include "Platform/CodeSigning/CodeRequirement.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace mirelund::platform {

inline void PrintTo(const CodeIdentity& identity, std::ostream* out) {
    *out << identity.identifier << " of team " << identity.team;
}
inline void PrintTo(const CodeRequirement& requirement, std::ostream* out) {
    *out << requirement.identifier << " of team " << requirement.team;
}
inline void PrintTo(const CodeCheckError& error, std::ostream* out) { *out << error.describe(); }
inline void PrintTo(const RequirementError& error, std::ostream* out) { *out << error.describe(); }

} // namespace mirelund::platform

namespace mirelund::platform::testing {

inline const std::filesystem::path kDaemonProbe = MIRELUND_PROBE_DAEMON;
inline const std::filesystem::path kFilterProbe = MIRELUND_PROBE_FILTER;

inline const CodeRequirement kDaemonRequirement{"com.example.mirelund.daemon", "A1B2C3D4E5"};
inline const CodeRequirement kFilterRequirement{"com.example.mirelund.app.filter", "A1B2C3D4E5"};

// A fresh folder (mode 0700) to install copies of the probes in, removed with everything in it afterwards.
// Unlike the system's temporary folder, it can be closed to others all the way up.
class ProbeFolder {
public:
    ProbeFolder();
    ProbeFolder(const ProbeFolder&) = delete;
    ProbeFolder& operator=(const ProbeFolder&) = delete;
    ~ProbeFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Why programs in this folder cannot pass as installed by root, or nothing when they can: the test must
    // run as root, and every folder above must be root's alone.
    [[nodiscard]] std::optional<std::string> whyNotInstalledByRoot() const;

private:
    std::filesystem::path path_;
};

} // namespace mirelund::platform::testing
