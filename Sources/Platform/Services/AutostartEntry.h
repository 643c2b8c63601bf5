#pragma once

#include "Platform/Services/ServiceManager.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::platform {

// An application opened at login through an XDG autostart entry: "<id>.desktop" in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart), which the desktop reads when the user logs in. The desktop's own startup
// settings turn an entry off by marking it (Hidden=true, X-GNOME-Autostart-enabled=false) rather than removing
// it, and the user may edit or delete it at any time, so its state is read from the file on every call.
class AutostartEntry {
public:
    enum class State {
        absent,
        enabled,
        // The entry is there but turned off in the desktop's startup settings.
        turnedOff,
        // The entry is there but is not one we can read, runs another command line, or its program is gone.
        broken,
    };

    // `executable` is what the entry runs, with `arguments`; `name` what the desktop's settings show.
    AutostartEntry(std::filesystem::path autostartFolder, std::string id, std::filesystem::path executable,
                   std::vector<std::string> arguments, std::string name);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    [[nodiscard]] State state() const;
    // Writes the entry (making the folder), replacing whatever entry of that name was there, turned off or not.
    // The file is written beside its place and renamed into it, so the desktop never reads half an entry.
    [[nodiscard]] std::expected<void, ServiceError> install() const;
    // Removes the entry; one already gone is no failure.
    [[nodiscard]] std::expected<void, ServiceError> remove() const;
    // The entry's text, as `install` writes it.
    [[nodiscard]] std::string contents() const;

    // The domain of its failures, with errno as the code.
    static constexpr std::string_view kErrorDomain = "NSPOSIXErrorDomain";

private:
    // The program and its arguments, as the Exec line holds them.
    [[nodiscard]] std::string execLine() const;

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
    std::string name_;
};

} // namespace mirelund::platform
