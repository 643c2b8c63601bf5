#pragma once

#include "DaemonClient/RelocationFailure.h"

#include <expected>
#include <filesystem>

namespace mirelund::app {

// Copies an application bundle into a folder, never replacing what is there, and never leaving half a bundle
// where the application is expected: the copy is made in a hidden sibling in the same folder and renamed into
// place only once whole, so the destination holds the whole bundle or nothing, even when the copy fails midway
// or the process dies. A failed copy's sibling is removed.
struct BundleInstall {
    // The copy at `folder` / the bundle's name; `alreadyInstalled` with that place when anything is there (also
    // when it appears while copying); `notPermitted` when the system refuses to write there; `failed` with the
    // reason for anything else.
    [[nodiscard]] static std::expected<std::filesystem::path, RelocationFailure>
    install(const std::filesystem::path& bundle, const std::filesystem::path& folder);
};

} // namespace mirelund::app
