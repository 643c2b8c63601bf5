/*
 * Brings the marker file in line with the wanted state, so repeating a sync with the same argument
 * changes nothing more.
 */
#include "DaemonCore/KeeperMarker.h"

namespace mirelund::daemon {

bool KeeperMarker::exists() const { return entryExists(fileURL_); }

std::expected<void, FileError> KeeperMarker::sync(AppsBlocked appsBlocked) const {
    if (appsBlocked == AppsBlocked::no) {
        auto removed = removeFile(fileURL_);
        if (!removed && removed.error().isMissingFile()) return {};
        return removed;
    }
    if (!entryExists(directory())) {
        // The folder comes first, since a file cannot be created in a missing one.
        if (auto made = makeDirectory(directory(), 0755); !made) return made;
    }
    if (exists()) return {};
    return createExclusive(fileURL_, 0644, Umask::ignored);
}

} // namespace mirelund::daemon
