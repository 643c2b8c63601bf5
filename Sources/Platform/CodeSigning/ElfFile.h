#pragma once

#include "Platform/CodeSigning/CodeCheckError.h"

#include <elf.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

namespace mirelund::platform {

// An ELF file open at `fd`, read only by offsets checked against `size`, so a hostile file can only be refused:
// a range past its end, or a file that is not 64-bit ELF of this machine's byte order, is `noIdentity`; a failing
// read is `unreadable`. `name` only labels the errors and must outlive this.
class ElfFile {
public:
    ElfFile(int fd, std::uint64_t size, const std::filesystem::path& name) : fd_(fd), size_(size), name_(name) {}

    [[nodiscard]] CodeCheckError refusal(std::string_view why) const;
    // Reads exactly `length` bytes at `offset`; a range past the end of the file is refused as `truncated`.
    [[nodiscard]] std::expected<void, CodeCheckError> read(std::uint64_t offset, void* into, std::uint64_t length,
                                                           std::string_view truncated) const;
    [[nodiscard]] std::expected<Elf64_Ehdr, CodeCheckError> header() const;

private:
    int fd_;
    std::uint64_t size_;
    const std::filesystem::path& name_;
};

} // namespace mirelund::platform
