#pragma once

#include "Platform/Paths/SystemPaths.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

// The system units that run the daemon and the filter, exactly as this build ships them in the bundle
// ("Contents/Library/systemd"): the daemon's service, its two sockets and its path unit, and the filter's
// service. Only these names, with exactly these bytes, are ever installed, so that whoever can run the
// installing tool still cannot make it write a unit of their own.
struct SystemdUnit {
    std::string_view name;
    std::string_view contents;
    // Enabled when installed; the others are started through these.
    bool enabled = false;
};
[[nodiscard]] std::span<const SystemdUnit> daemonUnits();

// Where the units sit in a bundle, below its "Contents" folder.
inline constexpr std::string_view kBundleUnitsFolder = "Library/systemd";
// Where system units of the administrator's go, below the root.
inline constexpr std::string_view kSystemUnitsFolder = "/etc/systemd/system";

// One failed step of installing or removing the units: "read", "compare", "write", "remove" or "run".
struct UnitsError {
    std::string step;
    std::string subject;
    std::string reason;

    // For example "compare /opt/Mirelund.app/Contents/Library/systemd/x.service: not the unit this build ships".
    [[nodiscard]] std::string describe() const;
    bool operator==(const UnitsError&) const = default;
};

// Runs systemctl with the arguments after its name; fails with the step "run" and what it printed.
using RunSystemctl = std::function<std::expected<void, UnitsError>(const std::vector<std::string>& arguments)>;

// Whether systemd runs this computer (is its PID 1).
[[nodiscard]] bool systemdRunsThisComputer();
// Why the units are not installed on a computer that systemd does not run.
inline constexpr std::string_view kNeedsSystemd = "Mirelund's background component needs systemd, which does not run "
                                                  "this computer";

// Copies each unit from `bundleUnits` into the units folder under `root` (mode 0644, each written beside its
// place and renamed into it, so the manager never reads half a unit) and enables them. Refuses the whole set,
// writing nothing, when any file in the bundle is missing, is not a regular file, or differs in a single byte
// from the unit this build ships. On the real system the manager reloads and the sockets, the path unit and
// the filter start at once; under a sandbox root only their links are made (systemctl --root), since no
// manager runs there. On the real system, refused with `kNeedsSystemd` before anything is written when systemd
// does not run it.
[[nodiscard]] std::expected<void, UnitsError> registerUnits(const std::filesystem::path& bundleUnits,
                                                            const SystemRoot& root, const RunSystemctl& run);
// Disables our units and removes them from the units folder under `root`; a unit already gone is no failure.
// Where systemd does not run the computer, the files alone are disabled and removed.
// The sockets and the path unit stop at once; the daemon and the filter are left running, since stopping them
// could lift a session's block before its end: the daemon exits once idle, and nothing starts either again.
[[nodiscard]] std::expected<void, UnitsError> unregisterUnits(const SystemRoot& root, const RunSystemctl& run);

// The filter's unit alone, as `registerUnits` installs it (byte for byte from the bundle, then enabled), for the
// filter's own installation, which may come before the daemon's registration or after its removal.
inline constexpr std::string_view kFilterUnit = "com.example.mirelund.filter.service";
[[nodiscard]] std::expected<void, UnitsError> registerFilterUnit(const std::filesystem::path& bundleUnits,
                                                                 const SystemRoot& root, const RunSystemctl& run);

// The argument list that asks for the state of each of our units' files under `root`.
[[nodiscard]] std::vector<std::string> unitStateArguments(const SystemRoot& root);

} // namespace mirelund::platform
