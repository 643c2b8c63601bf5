#pragma once

#include "Platform/Dependencies/DependencyValues.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace mirelund::app {

// The application's own build string, compared with the build the daemon reports and shown to the user.
//
// Live: the "CFBundleVersion" string of the bundle the running program belongs to (the "Contents/Info.json"
// of the first "Contents" folder above its executable), read once at the first use and kept for the life of
// the process; the empty string when there is no such bundle, file or string. Test: "test". Preview: "12".
struct AppBuildKey {
    using Value = std::string;
    static Value liveValue(const platform::DependencyValues&);
    static Value testValue(const platform::DependencyValues&) { return "test"; }
    static Value previewValue(const platform::DependencyValues&) { return "12"; }
};
inline constexpr platform::Dependency<AppBuildKey> appBuild;

// The build of the bundle that holds `executable`, as the live value reads it.
[[nodiscard]] std::string bundleBuild(const std::filesystem::path& executable);
// The text under `key` in the information record of the bundle that holds `executable`; empty when there is no
// such bundle, file or text.
[[nodiscard]] std::string bundleInfoText(const std::filesystem::path& executable, std::string_view key);

} // namespace mirelund::app
