/*
 * Reads Private Relay's state from a property list nested inside another. The live client finds
 * the home folder, current reads the file, and status unwraps the outer list, the embedded archive
 * and the chosen dictionary in turn. Each step checks the node's type before going on, and
 * whatever does not fit ends as unreadable rather than as an error.
 */
#include "DaemonClient/PrivateRelayClient.h"

#include "MirelundCore/Files/FileSystem.h"

#include <plist/plist.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace mirelund::app {

namespace {

// Far larger than the system's file; a bigger one is not it.
constexpr std::size_t kFileLimit = 1 << 20;

// plist_t is a plain void pointer, hence the unique_ptr to void; freeing a root frees its whole
// tree.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using OwnedPlist = std::unique_ptr<void, PlistFree>;

// The length is checked before the cast, so it cannot be cut short in 32 bits. Bytes that do not
// parse leave root null, and the result is then empty.
[[nodiscard]] OwnedPlist parsed(const char* bytes, std::size_t length) {
    if (length == 0 || length > kFileLimit) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes, static_cast<std::uint32_t>(length), &root);
    return OwnedPlist(root);
}

[[nodiscard]] bool isDictionary(plist_t node) { return node && plist_get_node_type(node) == PLIST_DICT; }

// The status dictionary: the first that has both status keys and no start date.
[[nodiscard]] plist_t statusDictionary(plist_t objects) {
    const auto count = plist_array_get_size(objects);
    for (std::uint32_t index = 0; index < count; ++index) {
        const plist_t element = plist_array_get_item(objects, index);
        if (!isDictionary(element)) continue;
        if (plist_dict_get_item(element, "PrivacyProxyServiceStatus") &&
            plist_dict_get_item(element, "PrivacyProxyNetworkStatuses") &&
            !plist_dict_get_item(element, "PrivacyProxyServiceStatusStartDate")) {
            return element;
        }
    }
    return nullptr;
}

} // namespace

namespace PrivateRelay {

std::filesystem::path preferencesURL(const std::filesystem::path& home) {
    return home / "Library/Preferences/com.apple.networkserviceproxy.plist";
}

std::filesystem::path currentHome() {
    // A relative or empty HOME is passed over in favour of the password database.
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    if (const auto* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

PrivateRelayStatus status(std::span<const std::byte> preferences) {
    const PrivateRelayStatus unreadable;
    const auto outer = parsed(reinterpret_cast<const char*>(preferences.data()), preferences.size());
    if (!isDictionary(outer.get())) return unreadable;
    const plist_t info = plist_dict_get_item(outer.get(), "NSPServiceStatusManagerInfo");
    if (!info || plist_get_node_type(info) != PLIST_DATA) return unreadable;
    char* archiveBytes = nullptr;
    std::uint64_t archiveLength = 0;
    // libplist hands back its own allocated copy of the data, which the caller must free; the
    // unique_ptr below does so on every return.
    plist_get_data_val(info, &archiveBytes, &archiveLength);
    const std::unique_ptr<char, decltype(&std::free)> archive(archiveBytes, &std::free);
    const auto inner = parsed(archive.get(), archiveLength);
    if (!isDictionary(inner.get())) return unreadable;
    const plist_t objects = plist_dict_get_item(inner.get(), "$objects");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY) return unreadable;
    // The chosen node is borrowed from the inner list, so `inner` must stay alive until the number
    // has been read.
    const plist_t chosen = statusDictionary(objects);
    if (!chosen) return unreadable;
    const plist_t number = plist_dict_get_item(chosen, "PrivacyProxyServiceStatus");
    // No null check is needed, as statusDictionary returns only a dictionary that has this key.
    if (plist_get_node_type(number) != PLIST_UINT) return unreadable;
    std::uint64_t raw = 0;
    plist_get_uint_val(number, &raw);
    // libplist keeps a negative integer as its two's-complement bits.
    const auto value = static_cast<std::int64_t>(raw);
    // So 1 gives active, 5 gives standingDown, 2 gives other(2), and a raw value with all 64 bits
    // set gives other(-1).
    if (value == 1) return PrivateRelayStatus::of(PrivateRelayStatus::Kind::active);
    if (value == 5) return PrivateRelayStatus::of(PrivateRelayStatus::Kind::standingDown);
    return PrivateRelayStatus::other(value);
}

PrivateRelayStatus current(const std::filesystem::path& file) {
    const auto bytes = readWholeFile(file, kFileLimit);
    // A file that could not be read gives the default status, which is unreadable.
    if (!bytes) return {};
    return status(std::as_bytes(std::span(bytes->data(), bytes->size())));
}

} // namespace PrivateRelay

PrivateRelayClient PrivateRelayClient::live() {
    // The home is looked up inside the function, so each call follows the current HOME.
    return {[] { return PrivateRelay::current(PrivateRelay::preferencesURL(PrivateRelay::currentHome())); }};
}

PrivateRelayClient PrivateRelayClient::unimplemented(IssueReporter reportIssue) {
    return {[reportIssue = std::move(reportIssue)] {
        reportIssue(unimplementedIssue("PrivateRelayClient.status"));
        return PrivateRelayStatus{};
    }};
}

PrivateRelayClient PrivateRelayClient::test() {
    return {[] { return PrivateRelayStatus{}; }};
}

} // namespace mirelund::app
