#pragma once

#include "MirelundCore/HostsRegions.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund {
struct Uuid;
}

// The text of the daemon's block in the hosts file, and putting it into or taking it out of the file's bytes.
// The block is written exactly as HostsRegions finds it again: a begin line carrying the session identifier,
// a comment, two loopback lines per name, an end line, each ended by LF. Everything outside the block is kept
// byte for byte. Pure functions of their arguments.
namespace mirelund::daemon::HostsDocument {

inline constexpr std::string_view beginMarker = HostsRegions::beginMarker;
inline constexpr std::string_view endMarker = HostsRegions::endMarker;

// Each domain in order, followed by its "www." form unless it already has one. Nothing is sorted, merged or
// checked: callers pass validated domains.
[[nodiscard]] std::vector<std::string> names(std::span<const std::string> domains);

[[nodiscard]] bool containsManagedRegion(std::string_view bytes);

// The new text of a hosts file as the parts of the old bytes it keeps, in order, followed by `appended` (an LF where
// needed and a block, or nothing). A file of megabytes is then written and compared where its bytes already are,
// without a second copy of it: on some machines every fresh page of memory costs more than the disk write. Views
// into the bytes it was made from, so it lives no longer than they do.
struct Rewrite {
    std::vector<std::string_view> kept;
    std::string appended;
    // Whether the old bytes held a marked region, which this takes out.
    bool removesRegion = false;

    // The kept parts and then `appended`, as a writer takes them.
    [[nodiscard]] std::vector<std::string_view> pieces() const;
    // Whether the text is exactly `bytes`.
    [[nodiscard]] bool equals(std::string_view bytes) const;
    // The whole text in one string.
    [[nodiscard]] std::string text() const;
};

// The bytes without any marked region and without any stray marker line (a begin or end line outside every
// region), so that no marker is left to pair up later with lines that are not ours; every other byte stays,
// and bytes with no marker line at all come back unchanged. Blank lines around a removed region stay, so that
// a later block lands where this one was taken out.
[[nodiscard]] std::string removingManagedRegion(std::string_view bytes);
// The same as a Rewrite of `bytes`.
[[nodiscard]] Rewrite removal(std::string_view bytes);

// The bytes with every old region and stray marker removed and the block for `domains` appended at the end, after an LF when
// the remaining bytes do not end in one. Applying the same block twice gives the same bytes, and apply and
// remove cycles neither add nor lose blank lines. No domains give a block that marks the session and blocks
// nothing, the form written during a break.
[[nodiscard]] std::string applying(std::span<const std::string> domains, const Uuid& sessionID, std::string_view bytes);
// The same as a Rewrite of `bytes`.
[[nodiscard]] Rewrite application(std::span<const std::string> domains, const Uuid& sessionID, std::string_view bytes);

} // namespace mirelund::daemon::HostsDocument
