#pragma once

#include <filesystem>

namespace mirelund::app {

// Where the running application's bundle is.
struct AppLocation {
    enum class Kind {
        inApplications,
        // A read-only copy the system runs in place of the real bundle (an AppImage's mount here), which
        // cannot be registered; copying it into the Applications folder is the way out.
        translocated,
        elsewhere,
    };

    Kind kind = Kind::elsewhere;
    std::filesystem::path url;

    // `inApplications` when `bundle` lies inside `applicationsFolder`; otherwise `translocated` when it lies in
    // a translocation folder ("/AppTranslocation/") or an AppImage's mount ("/tmp/.mount_…"); otherwise
    // `elsewhere`. Always carries `bundle`. Reads no file.
    [[nodiscard]] static AppLocation of(const std::filesystem::path& bundle,
                                        const std::filesystem::path& applicationsFolder);

    bool operator==(const AppLocation&) const = default;
};

} // namespace mirelund::app
