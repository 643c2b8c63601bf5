#pragma once

#include "DaemonClient/RelocationFailure.h"

#include <expected>
#include <filesystem>

namespace mirelund::app {

// Copies an application bundle into a folder as platform::copyBundle does (whole or not at all, never over
// what is there, only folders, files and links, no set-id or shared write bits), with its failures as the
// relocator reports them.
struct BundleInstall {
    // The copy at `folder` / the bundle's name; `alreadyInstalled` with that place when anything is there (also
    // when it appears while copying); `notPermitted` when the system refuses to write there; `failed` with the
    // reason for anything else.
    [[nodiscard]] static std::expected<std::filesystem::path, RelocationFailure>
    install(const std::filesystem::path& bundle, const std::filesystem::path& folder);
};

} // namespace mirelund::app
