#include "Platform/CodeSigning/EmbeddedIdentity.h"

#include <fmt/format.h>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace mirelund::platform {
namespace {

// Far above what a record or a program's section names need; a larger claim is a malformed file.
constexpr std::uint64_t kMaxRecordSize = 4096;
constexpr std::uint64_t kMaxNamesSize = 1 << 20;

constexpr unsigned char kNativeData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

[[nodiscard]] CodeCheckError unreadable(const char* call, const std::filesystem::path& name, int code) {
    return {CodeCheckProblem::unreadable,
            fmt::format("{} {}: {}", call, name.string(), std::generic_category().message(code))};
}

class ElfFile {
public:
    ElfFile(int fd, std::uint64_t size, const std::filesystem::path& name) : fd_(fd), size_(size), name_(name) {}

    [[nodiscard]] CodeCheckError refusal(std::string_view why) const {
        return {CodeCheckProblem::noIdentity, fmt::format("{}: {}", name_.string(), why)};
    }

    // Reads exactly `length` bytes at `offset`; a range past the end of the file is `truncated`.
    [[nodiscard]] std::expected<void, CodeCheckError> read(std::uint64_t offset, void* into, std::uint64_t length,
                                                           std::string_view truncated) const {
        if (offset > size_ || length > size_ - offset) return std::unexpected(refusal(truncated));
        auto* bytes = static_cast<char*>(into);
        for (std::uint64_t done = 0; done < length;) {
            const auto count = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return std::unexpected(unreadable("pread", name_, errno));
            if (count == 0) return std::unexpected(refusal(truncated)); // shrank while we read
            done += static_cast<std::uint64_t>(count);
        }
        return {};
    }

private:
    int fd_;
    std::uint64_t size_;
    const std::filesystem::path& name_;
};

// The section's name from the table of names, or nothing when it runs off the table.
[[nodiscard]] std::optional<std::string_view> nameAt(std::string_view names, std::uint32_t offset) {
    if (offset >= names.size()) return std::nullopt;
    const auto end = names.find('\0', offset);
    if (end == std::string_view::npos) return std::nullopt;
    return names.substr(offset, end - offset);
}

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
    if (!record.starts_with(kIdentifier) || !record.ends_with('\n')) return std::nullopt;
    record.remove_prefix(kIdentifier.size());
    const auto lineEnd = record.find('\n');
    const auto identifier = record.substr(0, lineEnd);
    auto rest = record.substr(lineEnd + 1);
    if (!rest.starts_with(kTeam)) return std::nullopt;
    rest.remove_prefix(kTeam.size());
    const auto team = rest.substr(0, rest.size() - 1);
    if (!isValue(identifier) || !isValue(team)) return std::nullopt;
    return CodeIdentity{std::string(identifier), std::string(team)};
}

} // namespace

std::expected<CodeIdentity, CodeCheckError> readEmbeddedIdentity(int fd, const std::filesystem::path& name) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(unreadable("fstat", name, errno));
    const ElfFile file(fd, static_cast<std::uint64_t>(status.st_size), name);
    if (!S_ISREG(status.st_mode)) return std::unexpected(file.refusal("not a regular file"));

    Elf64_Ehdr header{};
    if (auto read = file.read(0, header.e_ident, EI_NIDENT, "not an ELF file"); !read) {
        return std::unexpected(read.error());
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::unexpected(file.refusal("not an ELF file"));
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != kNativeData) {
        return std::unexpected(file.refusal("not a 64-bit ELF file of this machine's byte order"));
    }
    if (auto read = file.read(0, &header, sizeof header, "ELF header cut short"); !read) {
        return std::unexpected(read.error());
    }
    if (header.e_shoff == 0 || header.e_shnum == 0) return std::unexpected(file.refusal("no section headers"));
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
        return std::unexpected(file.refusal("malformed section headers"));
    }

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
        if (found != nullptr) return std::unexpected(file.refusal("more than one identity section"));
        found = &section;
    }
    if (found == nullptr) return std::unexpected(file.refusal("no identity record"));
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
