#include "DaemonCore/KeeperMarker.h"

#include "DaemonCore/FileCalls.h"

#include <cerrno>
#include <unistd.h>

namespace mirelund::daemon {

bool KeeperMarker::exists() const {
    return FileCalls::exists(fileURL_);
}

std::expected<void, RootFileError> KeeperMarker::sync(AppsBlocked appsBlocked) const {
    if (appsBlocked == AppsBlocked::no) {
        if (::unlink(fileURL_.c_str()) == 0 || errno == ENOENT) return {};
        return FileCalls::failure("unlink", fileURL_);
    }
    if (!FileCalls::exists(directory())) {
        if (auto made = FileCalls::makeDirectory(directory(), 0755); !made) return made;
    }
    if (exists()) return {};
    return FileCalls::createEmptyFile(fileURL_, 0644);
}

} // namespace mirelund::daemon
