#pragma once

// The desktop's own settings program, where a known one is installed: GNOME's control centre, then KDE's
// system settings. Each opens straight at a named panel; no other desktop is known here, and callers that find
// none say in words where to look instead.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform {

// `startup`: where the desktop lists what starts with the session and what may run in the background;
// `keyboardShortcuts`: where a person binds a key to a command.
enum class SettingsPanel { notifications, startup, keyboardShortcuts };

struct DesktopSettings {
    std::filesystem::path program;
    // The program's name for each panel, in the order of `SettingsPanel`.
    std::vector<std::string> panels;

    bool operator==(const DesktopSettings&) const = default;

    // The first known program that is an executable file in one of `folders`.
    [[nodiscard]] static std::optional<DesktopSettings> installed(const std::vector<std::filesystem::path>& folders);
    // Starts the program at `panel` and returns without waiting; a start that fails does nothing.
    void open(SettingsPanel panel) const;
};

} // namespace mirelund::platform
