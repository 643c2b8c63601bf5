#pragma once

// The content filter as installed on this system, which is what a system extension is here: the filter's unit,
// from the bundle, enabled, and a record of the build that the installing tool (mirelund-services) put in
// place, "/etc/mirelund/filter-extension" (a RootOwnedFile holding "version=<short version>/<build>\n"). The
// unit runs the bundle's filter; the record says which build the filter that runs, or last ran, is, so that the
// application can tell when the bundle holds another one and ask for it. The filter itself only filters while
// its configuration (FilteringConfiguration) is enabled.
//
// Activating (as root) checks the bundle's filter, installs and enables its unit, writes the record and
// restarts the filter, which takes up the bundle's build and stops again at once where filtering is switched
// off. Deactivating stops the filter and removes the record; the unit stays with the daemon's set, whose
// registration it belongs to, and does nothing while filtering is not configured.

#include "Platform/CodeSigning/CodeRequirement.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/RootOwnedFile.h"
#include "Platform/Services/SystemdUnits.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform::InstalledFilter {

inline constexpr std::string_view kRecordPath = "/etc/mirelund/filter-extension";
// In the bundle's "MacOS" folder.
inline constexpr std::string_view kProgram = "MirelundFilter";

struct Version {
    std::string shortVersion;
    std::string build;
    bool operator==(const Version&) const = default;
};

// One installed copy, as the application reads it without privileges.
struct Copy {
    Version version;
    // The unit is enabled, so the filter runs whenever filtering is configured.
    bool isEnabled = false;
    // The unit is there but an administrator disabled or masked it: it runs again only once they allow it.
    bool isAwaitingApproval = false;
    bool operator==(const Copy&) const = default;
};

// Nothing when no record is there; an error when it cannot be trusted or read as a record.
[[nodiscard]] std::expected<std::optional<Version>, RootOwnedFile::Error> readRecord(const std::filesystem::path& path);

struct ReadSettings {
    SystemRoot root = SystemRoot::system();
    std::filesystem::path systemctl = "/usr/bin/systemctl";
    std::chrono::seconds limit{5};
};
// The copies installed under the root: none without a record; else the recorded build with its unit's state,
// asked of systemctl. Blocks while systemctl answers, at most the limit.
[[nodiscard]] std::expected<std::vector<Copy>, RootOwnedFile::Error> read(const ReadSettings& settings);

struct ActivationError {
    enum class Kind {
        // The bundle holds no filter program.
        notInBundle,
        // The bundle's filter program does not carry the filter's identity.
        notOurs,
        // A step of the installation failed.
        failedStep,
    };
    Kind kind = Kind::failedStep;
    std::string description;
    bool operator==(const ActivationError&) const = default;
};

// As root, from the bundle's "Contents" folder: `identity` is what the bundle's filter must carry, `version` the
// build it is (this tool's own).
[[nodiscard]] std::expected<void, ActivationError> activate(const std::filesystem::path& contents,
                                                            const SystemRoot& root, const CodeIdentity& identity,
                                                            const Version& version, const RunSystemctl& run);
[[nodiscard]] std::expected<void, UnitsError> deactivate(const SystemRoot& root, const RunSystemctl& run);

} // namespace mirelund::platform::InstalledFilter
