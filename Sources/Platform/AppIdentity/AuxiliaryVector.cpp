/*
 * Reads a process's auxv file into a bounded buffer and looks up AT_BASE in it.
 * `startedThroughInterpreter` passes just the bytes it read to `auxiliaryValue`, which walks the
 * pairs. A failure in either gives nothing rather than false, so a caller can tell "unknown" from
 * "no interpreter".
 */
#include "Platform/AppIdentity/AuxiliaryVector.h"

#include "Platform/Runtime/UniqueFd.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace mirelund::platform {
namespace {

// Room for 256 pairs of 16 bytes.
constexpr std::size_t kMaxVectorSize = 4096;

} // namespace

std::optional<std::uint64_t> auxiliaryValue(std::span<const std::byte> vector, std::uint64_t type) {
    constexpr std::size_t kPair = 2 * sizeof(std::uint64_t);
    if (vector.size() % kPair != 0) return std::nullopt;
    std::optional<std::uint64_t> found;
    for (std::size_t at = 0; at < vector.size(); at += kPair) {
        std::uint64_t pair[2];
        // Copied because a span of bytes promises no alignment for 64-bit words.
        std::memcpy(pair, vector.data() + at, kPair);
        // The value is given only once the end mark is reached, so a vector cut short yields
        // nothing even if `type` was seen. Of duplicates, the first counts.
        if (pair[0] == AT_NULL) return found;
        if (pair[0] == type && !found) found = pair[1];
    }
    return std::nullopt;
}

std::optional<bool> startedThroughInterpreter(int processFolder) {
    const UniqueFd file(::openat(processFolder, "auxv", O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    // One byte more than the bound tells a vector over it from one that fills it.
    std::array<std::byte, kMaxVectorSize + 1> vector{};
    std::size_t length = 0;
    // One `read` may return only part of the file, so reading goes on until it gives 0 or the
    // buffer is full.
    while (length < vector.size()) {
        const auto count = ::read(file.get(), vector.data() + length, vector.size() - length);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        length += static_cast<std::size_t>(count);
    }
    if (length > kMaxVectorSize) return std::nullopt;
    const auto base = auxiliaryValue(std::span(vector).first(length), AT_BASE);
    if (!base) return std::nullopt;
    return *base != 0;
}

} // namespace mirelund::platform
