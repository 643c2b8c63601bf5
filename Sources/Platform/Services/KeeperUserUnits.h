#pragma once

// The keeper's user units: its service and the path unit that starts it while the apps-blocked marker exists,
// exactly as the bundle ships them ("Contents/Library/systemd"). Registering copies both into the user's unit
// folder (each written beside its place and renamed into it), has the user's manager reload, and enables and
// starts the path unit; unregistering disables it and removes both. Failures name the step ("read", "write",
// "remove" or "run").

#include "Platform/Services/SystemdUnits.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace mirelund::platform {

inline constexpr std::string_view kKeeperService = "com.example.mirelund.keeper.service";
inline constexpr std::string_view kKeeperPath = "com.example.mirelund.keeper.path";

[[nodiscard]] std::expected<void, UnitsError> registerKeeperUnits(const std::filesystem::path& bundleUnits,
                                                                  const std::filesystem::path& userUnits,
                                                                  const RunSystemctl& run);
[[nodiscard]] std::expected<void, UnitsError> unregisterKeeperUnits(const std::filesystem::path& userUnits,
                                                                    const RunSystemctl& run);

// The widget host's user unit, copied in the same way and enabled for the graphical session, so that the widgets
// a person placed come back at login; not started, as the application starts the host itself.
inline constexpr std::string_view kWidgetsService = "com.example.mirelund.widgets.service";
[[nodiscard]] std::expected<void, UnitsError> registerWidgetsUnit(const std::filesystem::path& bundleUnits,
                                                                  const std::filesystem::path& userUnits,
                                                                  const RunSystemctl& run);

// The user's unit folder: $XDG_CONFIG_HOME/systemd/user, else $HOME/.config/systemd/user.
[[nodiscard]] std::optional<std::filesystem::path> userUnitsFolder(const char* xdgConfigHome, const char* home);

// `systemctl --user` with the arguments, waited for (at most 30 s); fails with "run" and how it ended.
[[nodiscard]] std::expected<void, UnitsError> runUserSystemctl(const std::vector<std::string>& arguments);

} // namespace mirelund::platform
