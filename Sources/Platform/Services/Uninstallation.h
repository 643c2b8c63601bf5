#pragma once

// What the services tool removes, as root, when Mirelund's background component or Mirelund itself goes. Only
// the places of an installation's table (InstalledPlaces.h) and our units are touched, never a path the caller
// names: a placed file is removed only as the file or link it is (a folder in its place stays), the command's
// link only while it leads into the bundle, and the bundle only at its one place under the root. Every place is
// reached from the root's folder without following a link on the way; one reached only through a link stays,
// and the removal fails naming it.

#include "Platform/Paths/SystemPaths.h"
#include "Platform/Services/SystemdUnits.h"

#include <expected>

namespace mirelund::platform {

// Unregisters the units (as `unregisterUnits`) and, on the real system, stops the daemon too, so that the
// removal can see it gone. Its session, if one had started meanwhile, stays in its files and the hosts file,
// and a daemon started again by a new registration carries it on.
[[nodiscard]] std::expected<void, UnitsError> removeDaemonUnits(const SystemRoot& root, const RunSystemctl& run);

// The placed files, the folders made for them once empty, and the command's link; one already gone is no
// failure.
[[nodiscard]] std::expected<void, UnitsError> removePlacedFiles(const SystemRoot& root);
// The placed files, the command's link, and the bundle with everything in it.
[[nodiscard]] std::expected<void, UnitsError> removeInstallation(const SystemRoot& root);

} // namespace mirelund::platform
