#pragma once

#include "MirelundCore/Text/TextSet.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mirelund {

// A set of host names and the suffix match by which a flow's host is found in it: a listed name blocks itself
// and every name below it (example.com blocks news.example.com, never badexample.com). Names are kept
// normalised, so hosts are compared without regard to letter case, surrounding white space or trailing dots.
struct FlowRules {
    enum class Verdict : unsigned char { allow, block };

    TextSet blocked;

    // The normalised forms of `names`; names with nothing left after normalising are left out.
    [[nodiscard]] static FlowRules blocking(std::span<const std::string> names);

    // Without white space and line breaks at both ends, lower-cased, without trailing dots; nothing when no
    // character is left.
    [[nodiscard]] static std::optional<std::string> normalised(std::string_view name);
    // The name itself when it is a host name: dot-separated labels, none empty, of a to z, digits and "-"
    // only, and not all of them numeric (which would make it an address). Examines the name unchanged, so
    // callers normalise first.
    [[nodiscard]] static std::optional<std::string> hostname(std::string_view name);

    [[nodiscard]] bool isEmpty() const { return blocked.empty(); }
    // Whether the host or a name above it is listed; nothing for an absent host or one that normalises to
    // nothing. Costs one set lookup per label of the host, however many names are listed, and allocates
    // nothing for ASCII hosts of up to 256 bytes.
    [[nodiscard]] std::optional<Verdict> verdict(std::optional<std::string_view> host) const {
        if (!host) return std::nullopt;
        return verdictOfHost(*host);
    }

    bool operator==(const FlowRules&) const = default;

private:
    // Out of line with the host in registers: an optional view would be passed through memory on every flow.
    [[nodiscard]] std::optional<Verdict> verdictOfHost(std::string_view host) const;
};

} // namespace mirelund
