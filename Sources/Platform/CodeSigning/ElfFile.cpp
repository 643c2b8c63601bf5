/*
 * Reads byte ranges and the header of an ELF file through its descriptor, checking each range
 * against the size given at construction. header() builds on read(), and refusals get the file's
 * name in front of the reason. Reads are positional, so the descriptor's own file offset is
 * neither used nor moved.
 */
#include "Platform/CodeSigning/ElfFile.h"

#include <fmt/format.h>

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace mirelund::platform {
namespace {

constexpr unsigned char kNativeData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

} // namespace

CodeCheckError ElfFile::refusal(std::string_view why) const {
    return {CodeCheckProblem::noIdentity, fmt::format("{}: {}", name_.string(), why)};
}

std::expected<void, CodeCheckError> ElfFile::read(std::uint64_t offset, void* into, std::uint64_t length,
                                                  std::string_view truncated) const {
    // Subtracting instead of adding keeps huge values from wrapping past the check: with a size of
    // 100 and an offset of 90, a length of 11 exceeds the remaining 10 and is refused.
    if (offset > size_ || length > size_ - offset) return std::unexpected(refusal(truncated));
    auto* bytes = static_cast<char*>(into);
    // pread may return less than asked, so each round continues at `offset + done`; a length of 0
    // makes no call.
    for (std::uint64_t done = 0; done < length;) {
        const auto count = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(failedCall("pread", name_.string(), errno));
        if (count == 0) return std::unexpected(refusal(truncated)); // shrank while we read
        done += static_cast<std::uint64_t>(count);
    }
    return {};
}

std::expected<Elf64_Ehdr, CodeCheckError> ElfFile::header() const {
    Elf64_Ehdr header{};
    // The identification bytes come first because they settle the class and byte order, without
    // which the rest of Elf64_Ehdr cannot be interpreted.
    if (auto read = this->read(0, header.e_ident, EI_NIDENT, "not an ELF file"); !read) {
        return std::unexpected(read.error());
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::unexpected(refusal("not an ELF file"));
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != kNativeData) {
        return std::unexpected(refusal("not a 64-bit ELF file of this machine's byte order"));
    }
    if (auto read = this->read(0, &header, sizeof header, "ELF header cut short"); !read) {
        return std::unexpected(read.error());
    }
    return header;
}

} // namespace mirelund::platform
