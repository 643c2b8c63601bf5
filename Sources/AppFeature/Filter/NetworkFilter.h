#pragma once

// The live content-filter configuration client on Linux: the configuration is the root-owned file the filter
// follows (Platform/Services/FilteringConfiguration.h). It is read directly, without privileges; it is
// switched and removed only by mirelund-services as root through pkexec ("enable-filtering",
// "disable-filtering", "remove-filtering"), which fails as the tool does (the person's refusal, polkit's or the
// tool's own sentence); its changes are heard by a file watcher on it. The blocking steps run on threads of
// their own.

#include "AppFeature/Filter/NetworkFilterClient.h"
#include "Platform/Services/ServiceManager.h"

#include <expected>
#include <filesystem>

namespace mirelund::app::NetworkFilter {

[[nodiscard]] NetworkFilterClient live(const platform::DependencyValues& values);

// The configuration file's reading as the client gives it.
[[nodiscard]] std::expected<FilterConfiguration, ErrorObject> read(const std::filesystem::path& path);

} // namespace mirelund::app::NetworkFilter
