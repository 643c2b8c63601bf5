// Desktop entries, which anyone can write. The flatpak an entry names is looked up as a folder below a remote's
// app folder: it must always be one name in that folder, never a path that leaves it.

#include "Platform/AppIdentity/DesktopEntries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entry =
        mirelund::platform::parseDesktopEntry(std::string_view(reinterpret_cast<const char*>(data), size));
    if (entry.flatpak.empty()) return 0;
    const std::filesystem::path app = "/var/lib/flatpak/repo/refs/remotes/remote/app";
    const auto placed = (app / entry.flatpak).lexically_normal();
    if (placed.parent_path() != app || placed.filename() != entry.flatpak) std::abort();
    return 0;
}
