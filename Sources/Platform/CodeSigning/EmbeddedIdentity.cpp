/*
 * Finds the identity section of an ELF file and parses its text into an identifier and a team. The
 * path runs from the file header to the section headers, then to the table of section names, and
 * from the one matching section to its bytes. Each step uses offsets and sizes taken from the step
 * before, so counts, indexes and sizes are checked before they are used to allocate or to index.
 * The first irregularity ends the reading with an error.
 */
#include "Platform/CodeSigning/EmbeddedIdentity.h"

#include "Platform/CodeSigning/ElfFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace mirelund::platform {
namespace {

// Far above what a record or a program's section names need; a larger claim is a malformed file.
constexpr std::uint64_t kMaxRecordSize = 4096;
constexpr std::uint64_t kMaxNamesSize = 1 << 20;

// The section's name from the table of names, or nothing when it runs off the table.
[[nodiscard]] std::optional<std::string_view> nameAt(std::string_view names, std::uint32_t offset) {
    if (offset >= names.size()) return std::nullopt;
    // The name must end inside the table. In a table of a NUL, ".text" and a NUL, offset 1 gives
    // ".text" and offset 3 gives "ext".
    const auto end = names.find('\0', offset);
    if (end == std::string_view::npos) return std::nullopt;
    return names.substr(offset, end - offset);
}

// The same characters as isValueCharacter accepts in CodeRequirement.cpp, and likewise not empty,
// so an accepted record can be named by a requirement text.
[[nodiscard]] bool isValue(std::string_view value) {
    if (value.empty()) return false;
    for (const char c : value) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
    }
    return true;
}

// "identifier=<identifier>\nteam=<team>\n" and nothing else; the NULs that end and pad it are not part of it.
[[nodiscard]] std::optional<CodeIdentity> parseRecord(std::string_view record) {
    while (!record.empty() && record.back() == '\0') record.remove_suffix(1);
    constexpr std::string_view kIdentifier = "identifier=";
    constexpr std::string_view kTeam = "team=";
    // The final newline is demanded here so that the search for the end of the first line below
    // cannot fail.
    if (!record.starts_with(kIdentifier) || !record.ends_with('\n')) return std::nullopt;
    record.remove_prefix(kIdentifier.size());
    const auto lineEnd = record.find('\n');
    const auto identifier = record.substr(0, lineEnd);
    auto rest = record.substr(lineEnd + 1);
    if (!rest.starts_with(kTeam)) return std::nullopt;
    rest.remove_prefix(kTeam.size());
    // Drops the final newline. Any further line stays inside the team, as in "b\nx=1", and isValue
    // then refuses it for its newline.
    const auto team = rest.substr(0, rest.size() - 1);
    if (!isValue(identifier) || !isValue(team)) return std::nullopt;
    return CodeIdentity{std::string(identifier), std::string(team)};
}

} // namespace

std::expected<CodeIdentity, CodeCheckError> readEmbeddedIdentity(int fd, const std::filesystem::path& name) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(failedCall("fstat", name.string(), errno));
    const ElfFile file(fd, static_cast<std::uint64_t>(status.st_size), name);
    if (!S_ISREG(status.st_mode)) return std::unexpected(file.refusal("not a regular file"));

    const auto read = file.header();
    if (!read) return std::unexpected(read.error());
    const auto& header = *read;
    if (header.e_shoff == 0 || header.e_shnum == 0) return std::unexpected(file.refusal("no section headers"));
    // The table is read straight into an array of Elf64_Shdr, so the entry size must match; the
    // index of the names section is used below without another check.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
        return std::unexpected(file.refusal("malformed section headers"));
    }

    // The count is a 16-bit field, so this allocates at most 65535 × 64 bytes, just under 4 MiB,
    // before the range is checked against the file.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (auto read = file.read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr),
                              "section headers cut short");
        !read) {
        return std::unexpected(read.error());
    }
    const auto& namesSection = sections[header.e_shstrndx];
    if (namesSection.sh_size > kMaxNamesSize) return std::unexpected(file.refusal("malformed section names"));
    std::string names(namesSection.sh_size, '\0');
    if (auto read = file.read(namesSection.sh_offset, names.data(), names.size(), "section names cut short"); !read) {
        return std::unexpected(read.error());
    }

    const Elf64_Shdr* found = nullptr;
    for (const auto& section : sections) {
        const auto sectionName = nameAt(names, section.sh_name);
        if (!sectionName) return std::unexpected(file.refusal("malformed section names"));
        if (*sectionName != kIdentitySection) continue;
        // The search goes on after a match so that a second identity section is refused instead of
        // the first one winning.
        if (found != nullptr) return std::unexpected(file.refusal("more than one identity section"));
        found = &section;
    }
    if (found == nullptr) return std::unexpected(file.refusal("no identity record"));
    // A section of type SHT_NOBITS, for one, has no bytes in the file to read. The size is checked
    // before the buffer is allocated.
    if (found->sh_type != SHT_PROGBITS || found->sh_size > kMaxRecordSize) {
        return std::unexpected(file.refusal("malformed identity record"));
    }
    std::string record(found->sh_size, '\0');
    if (auto read = file.read(found->sh_offset, record.data(), record.size(), "identity record cut short"); !read) {
        return std::unexpected(read.error());
    }
    auto identity = parseRecord(record);
    if (!identity) return std::unexpected(file.refusal("malformed identity record"));
    return std::move(*identity);
}

} // namespace mirelund::platform
