#pragma once

#include "Platform/Updates/UpdateError.h"
#include "Platform/Updates/UpdateInstall.h"

#include <chrono>
#include <expected>
#include <filesystem>

namespace mirelund::platform {

// The services tool's verb that installs an update read from its standard input.
inline constexpr std::string_view kInstallUpdateVerb = "install-update";

struct ToolInstallSettings {
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    // This bundle's services tool, which verifies the package with the key built into it.
    std::filesystem::path tool;
    // Where the bundle is, and so where the new one will be.
    InstalledUpdate expected;
    // How long an administrator has to approve, and the install to run.
    std::chrono::seconds limit{600};
};

// Runs the tool as root through pkexec with the package on its standard input and waits for it (blocking).
// A dismissal or refusal of the approval is `installRefused`; a failed install is `installFailed` with the
// tool's last line; the same for a tool that could not be started or outlived the limit.
[[nodiscard]] std::expected<InstalledUpdate, UpdateError> installThroughTool(const ToolInstallSettings& settings,
                                                                             const UpdatePackage& package);

} // namespace mirelund::platform
