/*
 * Finds which settings program of a fixed table is installed, and starts it at a panel.
 * `installed` copies the matching row's panel names in the order of `SettingsPanel`, and `open`
 * uses the enum's number as the index, so the two orders must change together.
 */
#include "Platform/AppHost/DesktopSettings.h"

#include "Platform/Workspace/ApplicationLauncher.h"

#include <unistd.h>

#include <array>
#include <string_view>

namespace mirelund::platform {
namespace {

struct KnownSettings {
    std::string_view program;
    std::string_view notifications;
    std::string_view startup;
    std::string_view keyboardShortcuts;
};

constexpr std::array kKnown = {
    KnownSettings{"gnome-control-center", "notifications", "applications", "keyboard"},
    KnownSettings{"systemsettings", "kcm_notifications", "kcm_autostart", "kcm_keys"},
};

} // namespace

std::optional<DesktopSettings> DesktopSettings::installed(const std::vector<std::filesystem::path>& folders) {
    // Programs are the outer loop, so an earlier row found in the last folder still wins over a
    // later row in the first.
    for (const auto& known : kKnown) {
        for (const auto& folder : folders) {
            const auto program = folder / known.program;
            std::error_code failed;
            // The file test is needed because `access` also grants X_OK on a folder that may be
            // searched.
            if (!std::filesystem::is_regular_file(program, failed) || ::access(program.c_str(), X_OK) != 0) continue;
            return DesktopSettings{
                program,
                {std::string(known.notifications), std::string(known.startup), std::string(known.keyboardShortcuts)}};
        }
    }
    return std::nullopt;
}

void DesktopSettings::open(SettingsPanel panel) const {
    const auto index = static_cast<std::size_t>(panel);
    if (index >= panels.size()) return;
    (void)DetachedLauncher::launchNow(program, {panels[index]});
}

} // namespace mirelund::platform
