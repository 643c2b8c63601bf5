/*
 * Finds the build-id of an open ELF file through its program headers. readBuildID checks the file
 * and its header, reads the program header table, then passes the bytes of each PT_NOTE segment to
 * buildIDAmong, which walks the notes until one is a GNU build-id. The first segment to yield one
 * ends the search. Sizes come from the file itself, so each is bounded before memory is taken for
 * it.
 */
#include "Platform/AppIdentity/BuildID.h"

#include "Platform/CodeSigning/ElfFile.h"

#include <sys/stat.h>

#include <cstring>
#include <span>
#include <string_view>

namespace mirelund::platform {
namespace {

constexpr std::size_t kMaxProgramHeaders = 256;
constexpr std::uint64_t kMaxNotesSize = 64 * 1024;
constexpr std::uint32_t kMaxBuildIDSize = 64;
// The length is given because a note's name size counts the closing NUL, which a view made from
// the bare literal would drop.
constexpr std::string_view kGnu{"GNU\0", 4};

constexpr std::uint64_t alignedToFour(std::uint64_t size) { return (size + 3) & ~std::uint64_t{3}; }

// The build-id among the notes of one segment; notes are aligned to four bytes or, in a segment aligned to
// eight, to eight.
std::optional<BuildID> buildIDAmong(std::span<const unsigned char> notes, std::uint64_t alignment) {
    const auto aligned = [alignment](std::uint64_t size) {
        return alignment == 8 ? (size + 7) & ~std::uint64_t{7} : alignedToFour(size);
    };
    std::uint64_t at = 0;
    while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr note{};
        std::memcpy(&note, notes.data() + at, sizeof note);
        const auto nameAt = at + sizeof note;
        const auto descAt = nameAt + aligned(note.n_namesz);
        const auto end = descAt + aligned(note.n_descsz);
        // With four-byte alignment, a 4-byte name and a 20-byte id put the name at 12, the id at
        // 16 and the end at 36. Testing descAt first keeps the subtraction from wrapping.
        if (descAt > notes.size() || note.n_descsz > notes.size() - descAt) return std::nullopt;
        const auto name = std::string_view(reinterpret_cast<const char*>(notes.data() + nameAt), note.n_namesz);
        if (note.n_type == NT_GNU_BUILD_ID && name == kGnu) {
            if (note.n_descsz == 0 || note.n_descsz > kMaxBuildIDSize) return std::nullopt;
            return BuildID(notes.begin() + static_cast<std::ptrdiff_t>(descAt),
                           notes.begin() + static_cast<std::ptrdiff_t>(descAt + note.n_descsz));
        }
        // A last note cut short of its padding can still match above, but none can follow it.
        // Stopping here keeps `at` within the notes, as the loop's subtraction needs.
        if (end > notes.size()) return std::nullopt;
        at = end;
    }
    return std::nullopt;
}

} // namespace

std::optional<BuildID> readBuildID(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const std::filesystem::path name;
    const ElfFile file(fd, static_cast<std::uint64_t>(status.st_size), name);
    const auto header = file.header();
    // The table is read straight into an array of Elf64_Phdr, so the file's entry size must be
    // exactly that.
    if (!header || header->e_phentsize != sizeof(Elf64_Phdr) || header->e_phnum > kMaxProgramHeaders) {
        return std::nullopt;
    }
    std::vector<Elf64_Phdr> segments(header->e_phnum);
    if (!file.read(header->e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr), "")) return std::nullopt;
    for (const auto& segment : segments) {
        if (segment.p_type != PT_NOTE || segment.p_filesz > kMaxNotesSize) continue;
        std::vector<unsigned char> notes(segment.p_filesz);
        if (!file.read(segment.p_offset, notes.data(), notes.size(), "")) continue;
        if (auto found = buildIDAmong(notes, segment.p_align)) return found;
    }
    return std::nullopt;
}

} // namespace mirelund::platform
