#pragma once

#include "MirelundCore/Files/FileSystem.h"

#include <expected>
#include <filesystem>

namespace mirelund::daemon {

enum class AppsBlocked { no, yes };

// The empty file that tells the keeper agent to keep the application open: it exists exactly while a saved
// session blocks apps. Only the daemon creates and removes it; the keeper, running as the user, only looks,
// so its folder is world-readable.
class KeeperMarker {
public:
    explicit KeeperMarker(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}

    [[nodiscard]] const std::filesystem::path& fileURL() const { return fileURL_; }
    [[nodiscard]] std::filesystem::path directory() const { return fileURL_.parent_path(); }
    [[nodiscard]] bool exists() const;

    // yes: creates the folder (mode 0755, its parent must exist) and the empty marker (mode 0644) where they are
    // missing; an existing marker is left as it is. no: removes the marker; one already gone counts as removed.
    [[nodiscard]] std::expected<void, FileError> sync(AppsBlocked appsBlocked) const;

private:
    std::filesystem::path fileURL_;
};

} // namespace mirelund::daemon
