/*
 * Turns the on/off state into one of two fixed texts and back again. Reading accepts a file only
 * when its bytes equal one of them, so nothing is parsed and both directions depend on the same
 * two constants.
 */
#include "Platform/Services/FilteringConfiguration.h"

#include <algorithm>

namespace mirelund::platform {
namespace {

// Changing a byte here makes files saved with the earlier text unreadable to `read`.
constexpr std::string_view kEnabled = "# Mirelund's content-filter configuration, written by mirelund-services.\n"
                                      "filterSockets=true\n"
                                      "filterPackets=false\n"
                                      "localizedDescription=Mirelund\n"
                                      "disableEncryptedDNSSettings=false\n"
                                      "enabled=true\n";
constexpr std::string_view kDisabled = "# Mirelund's content-filter configuration, written by mirelund-services.\n"
                                       "filterSockets=true\n"
                                       "filterPackets=false\n"
                                       "localizedDescription=Mirelund\n"
                                       "disableEncryptedDNSSettings=false\n"
                                       "enabled=false\n";

} // namespace

std::string_view FilteringConfiguration::text(bool enabled) { return enabled ? kEnabled : kDisabled; }

std::expected<std::optional<FilteringConfiguration::Saved>, RootOwnedFile::Error>
FilteringConfiguration::read(const std::filesystem::path& path) {
    // The limit is the longer text, the disabled one by a byte, so either fits whole.
    const auto bytes = RootOwnedFile::read(path, std::max(kEnabled.size(), kDisabled.size()));
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    // Even an added blank line or an edited comment matches neither text and ends in the error
    // below.
    if (**bytes == kEnabled) return Saved{true};
    if (**bytes == kDisabled) return Saved{false};
    return std::unexpected(RootOwnedFile::Error{path.string() + " is not a configuration mirelund-services writes"});
}

} // namespace mirelund::platform
