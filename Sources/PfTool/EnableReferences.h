#pragma once

#include "PfTool/Failure.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>

namespace mirelund::pftool {

// The enable references held on the packet filter, one random token each, kept in a file of the runtime
// folder. The runtime folder does not outlive a boot, and neither do the nftables rules, so a token from an
// earlier boot is never found. Taking and giving back are serialised across processes by a lock file beside
// it, and the file is replaced whole, so concurrent runs of the tool never lose a reference.
class EnableReferences {
public:
    static constexpr std::string_view fileName = "enable-references";

    explicit EnableReferences(std::filesystem::path folder);

    // A new reference's token. Creates the folder when it is missing.
    [[nodiscard]] std::expected<std::uint64_t, Failure> take() const;
    // Gives back the reference of `token`, answering how many are held after it; a token that is not held
    // is refused.
    [[nodiscard]] std::expected<std::size_t, Failure> release(std::uint64_t token) const;

private:
    std::filesystem::path folder_;
};

} // namespace mirelund::pftool
