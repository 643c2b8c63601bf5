#include "Platform/Paths/InstalledPlaces.h"

#include <string_view>

namespace mirelund::platform {
namespace {

// Where the installer places each file from the bundle's Resources, with its name.
constexpr std::string_view kPlaced[] = {
    "/usr/share/polkit-1/actions/com.example.mirelund.services.policy",
    "/usr/local/share/applications/com.example.mirelund.app.desktop",
    "/usr/local/share/icons/hicolor/scalable/apps/com.example.mirelund.app.svg",
    "/usr/local/share/icons/hicolor/scalable/apps/com.example.mirelund.app-symbolic.svg",
    "/usr/local/share/bash-completion/completions/mirelund",
};

} // namespace

std::filesystem::path installedBundle(const SystemRoot& root) { return applicationsFolder(root) / "Mirelund.app"; }

std::vector<std::filesystem::path> placedFiles(const SystemRoot& root) {
    std::vector<std::filesystem::path> files;
    for (const auto place : kPlaced)
        files.push_back(root.place(place));
    return files;
}

std::filesystem::path commandLink(const SystemRoot& root) { return root.place("/usr/local/bin/mirelund"); }

} // namespace mirelund::platform
