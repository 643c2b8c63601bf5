// Which desktop settings program is found, and the panels it is opened at.

#include "Platform/AppHost/DesktopSettings.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirelund::platform {
namespace {

// The text is written before the permissions are set, since a file its owner may only read could
// not then be opened for writing. Without an execute bit, not even root can run it.
void placeSettingsProgram(const std::filesystem::path& path, bool executable) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path,
                                 executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
}

TEST(DesktopSettings, FindsGnomeBeforeKdeAndOnlyExecutables) {
    testing::TempRoot root;
    const auto first = root.path() / "first";
    const auto second = root.path() / "second";
    // Neither folder exists yet, which must count as nothing found and not as a failure.
    EXPECT_EQ(DesktopSettings::installed({first, second}), std::nullopt);

    placeSettingsProgram(first / "gnome-control-center", false);
    placeSettingsProgram(second / "systemsettings", true);
    EXPECT_EQ(DesktopSettings::installed({first, second}),
              (DesktopSettings{second / "systemsettings", {"kcm_notifications", "kcm_autostart", "kcm_keys"}}))
        << "a program that cannot run is passed over";

    // Both programs now stand in the same folder, so the order of preference decides. The unusable
    // copy in the first folder must not end the search for that name.
    placeSettingsProgram(second / "gnome-control-center", true);
    EXPECT_EQ(DesktopSettings::installed({first, second}),
              (DesktopSettings{second / "gnome-control-center", {"notifications", "applications", "keyboard"}}));
}

} // namespace
} // namespace mirelund::platform
