#pragma once

// The live system-extension client on Linux, where the filter extension is the filter's unit and its record
// (Platform/Services/InstalledFilter.h), installed and removed by mirelund-services as root through pkexec:
//
// - An activation runs the tool's "activate-filter", a deactivation its "deactivate-filter". Before an
//   activation, polkit is asked (pkcheck, without interaction) whether the person will have to authenticate;
//   when so the request is reported as awaiting approval while pkexec waits for the password. The tool's end
//   is the final answer: done is `completed`; a person who dismisses the request or an administrator who refuses
//   it fails it with polkit's sentence; a bundle without a filter is `notInstalled`; a filter that is not ours is
//   the refused-copy failure; any other failure quotes the tool's own last line.
// - The properties are the installed record and the unit's enablement, read without privileges within 5 s.
// - The changes are the record's: a file watcher follows it (written, replaced, removed) and signals once at
//   once and once more a second later, as the system's workspace notices are heard.
// - The bundled version is the bundle's own ("Contents/Info.json") when its "MacOS" folder holds a filter that
//   carries the filter's identity.
//
// The blocking steps (pkexec, pkcheck, systemctl) run on threads of their own; answers come back on the main
// queue through the streams and awaitables.

#include "AppFeature/Filter/SystemExtensionClient.h"
#include "Platform/Services/ServiceManager.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace mirelund::app::SystemExtensionRequests {

// The domain of this client's own errors.
inline constexpr std::string_view kErrorDomain = "com.example.mirelund.app.filter.extension";
inline constexpr std::int64_t kTimedOut = 1;

[[nodiscard]] SystemExtensionClient live(const platform::DependencyValues& values);

// The version of the filter build inside the bundle whose "Contents" folder is `contents`.
[[nodiscard]] std::optional<std::string> bundledVersion(const std::filesystem::path& contents);

// The answer of the tool's end, as the activation or deactivation of `kind` reports it.
[[nodiscard]] FilterRequest::Event eventOf(FilterRequest::Kind kind,
                                           const std::expected<void, platform::ServiceError>& ended);

} // namespace mirelund::app::SystemExtensionRequests
