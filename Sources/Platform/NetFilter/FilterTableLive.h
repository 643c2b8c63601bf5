#pragma once

// Puts the filter's nftables table (FilterTable) in the kernel of the caller's network namespace, and takes it
// away, each in one netlink transaction: the table is replaced whole, never duplicated, and a failed install
// leaves whatever was there before. The queue rules use the kernel's queue expression, or, where a kernel
// offers the queue only to the older xtables targets, the NFQUEUE target through the compat layer; both
// bypass when no program listens. Needs CAP_NET_ADMIN. Failures name the step and the kernel's errno.

#include <cstdint>
#include <expected>
#include <string>

namespace mirelund::platform {

struct FilterTableLive {
    [[nodiscard]] static std::expected<void, std::string> install(std::uint16_t queue);
    // Nothing happens when there is no table.
    [[nodiscard]] static std::expected<void, std::string> remove();
};

} // namespace mirelund::platform
