#pragma once

// Copies an application bundle into a folder, never replacing what is there and never leaving half a bundle
// where the application is expected: the copy is made in a hidden sibling in the same folder and renamed into
// place only once whole, so the destination holds the whole bundle or nothing, even when the copy fails midway
// or the process dies. A failed copy's sibling is removed.
//
// Run as root it installs for everyone, so the copy holds nothing the source's owner could abuse, even one who
// swaps entries while it runs: only folders, regular files and symbolic links are taken (anything else fails the
// copy); every entry is opened without following a link, from the descriptor of the folder it was listed in,
// and judged by what was opened; an entry that belongs to anyone but the bundle's owner, or a link that leads
// out of the bundle, fails the copy; links are copied as links; and every mode loses its set-id bits and its
// group and other write bits. The copy belongs to whoever runs it. It is bounded: a bundle of more than
// `kMaxEntries` entries, `kMaxBytes` bytes or `kMaxDepth` levels is no application of ours and fails midway like
// any other failure.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace mirelund::platform {

struct BundleCopyError {
    enum class Kind {
        // Something is already at the destination; it is never replaced.
        exists,
        // The system refused to write there.
        notPermitted,
        failed,
    };
    Kind kind = Kind::failed;
    std::string description;

    bool operator==(const BundleCopyError&) const = default;
};

inline constexpr std::size_t kMaxEntries = 20'000;
inline constexpr std::uintmax_t kMaxBytes = std::uintmax_t(4) << 30;
inline constexpr int kMaxDepth = 32;

// The copy at `folder` / `name`.
[[nodiscard]] std::expected<std::filesystem::path, BundleCopyError>
copyBundle(const std::filesystem::path& bundle, const std::filesystem::path& folder, const std::filesystem::path& name);

} // namespace mirelund::platform
