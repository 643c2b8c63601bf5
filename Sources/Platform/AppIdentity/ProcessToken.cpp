#include "Platform/AppIdentity/ProcessToken.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Text/WholeNumber.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>
#include <vector>

namespace mirelund::platform {
namespace {

// /proc files of one process are a few hundred bytes; more is not a process file.
constexpr std::size_t kLongestProcFile = 64 * 1024;

[[nodiscard]] std::expected<std::string, std::string> readProcFile(pid_t pid, const char* name) {
    const auto path = fmt::format("/proc/{}/{}", pid, name);
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::unexpected(fmt::format("cannot read {}", path));
    // Read in small steps: every new flow reads these, and they are far shorter than the bound.
    std::string text;
    char chunk[4096];
    while (text.size() < kLongestProcFile) {
        const auto length = ::read(file.get(), chunk, std::min(sizeof(chunk), kLongestProcFile - text.size()));
        if (length < 0) return std::unexpected(fmt::format("cannot read {}", path));
        if (length == 0) break;
        text.append(chunk, static_cast<std::size_t>(length));
    }
    return text;
}

// The fields after the command name of /proc/<pid>/stat, whose name may hold spaces and parentheses.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> statFields(pid_t pid) {
    auto text = readProcFile(pid, "stat");
    if (!text) return std::unexpected(text.error());
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::unexpected(fmt::format("unreadable stat of process {}", pid));
    std::istringstream rest(text->substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(std::move(field));
    return fields;
}

// Field numbers of stat(5), counted from 1 with the pid as field 1 and the state as field 3.
constexpr std::size_t kSessionField = 6;
constexpr std::size_t kStartTimeField = 22;

[[nodiscard]] std::expected<std::uint64_t, std::string> statNumber(const std::vector<std::string>& fields,
                                                                   std::size_t field, pid_t pid) {
    const auto index = field - 3;
    const auto value = index < fields.size() ? wholeNumber<std::uint64_t>(fields[index]) : std::nullopt;
    if (!value) return std::unexpected(fmt::format("unreadable stat of process {}", pid));
    return *value;
}

// The real and effective ids of a "Uid:" or "Gid:" line of /proc/<pid>/status.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> ids(const std::string& status,
                                                                         std::string_view key) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(key)) continue;
        std::istringstream values(line.substr(key.size()));
        std::string real, effective;
        values >> real >> effective;
        const auto r = wholeNumber<std::uint64_t>(real), e = wholeNumber<std::uint64_t>(effective);
        if (!r || !e) return std::nullopt;
        return std::pair{static_cast<std::uint32_t>(*r), static_cast<std::uint32_t>(*e)};
    }
    return std::nullopt;
}

} // namespace

std::expected<std::uint32_t, std::string> currentPidVersion(pid_t pid) {
    const auto fields = statFields(pid);
    if (!fields) return std::unexpected(fields.error());
    const auto start = statNumber(*fields, kStartTimeField, pid);
    if (!start) return std::unexpected(start.error());
    return static_cast<std::uint32_t>(*start);
}

std::expected<ProcessToken, std::string> ProcessToken::ofProcess(pid_t pid) {
    const auto before = statFields(pid);
    if (!before) return std::unexpected(before.error());
    const auto session = statNumber(*before, kSessionField, pid);
    if (!session) return std::unexpected(session.error());
    const auto start = statNumber(*before, kStartTimeField, pid);
    if (!start) return std::unexpected(start.error());
    const auto status = readProcFile(pid, "status");
    if (!status) return std::unexpected(status.error());
    const auto uids = ids(*status, "Uid:");
    const auto gids = ids(*status, "Gid:");
    if (!uids || !gids) return std::unexpected(fmt::format("unreadable status of process {}", pid));
    const auto loginText = readProcFile(pid, "loginuid");
    // Kernels without audit support have no login uid; the kernel's "unset" stands in.
    const auto loginUid = loginText ? wholeNumber<std::uint64_t>(*loginText).value_or(0xFFFF'FFFFu) : 0xFFFF'FFFFu;
    // Everything above must be of one process: the same start time afterwards shows the pid was not reused.
    const auto after = currentPidVersion(pid);
    if (!after || *after != static_cast<std::uint32_t>(*start))
        return std::unexpected(fmt::format("process {} changed while it was read", pid));
    ProcessToken token;
    token.words = {static_cast<std::uint32_t>(loginUid),
                   uids->second,
                   gids->second,
                   uids->first,
                   gids->first,
                   static_cast<std::uint32_t>(pid),
                   static_cast<std::uint32_t>(*session),
                   static_cast<std::uint32_t>(*start)};
    return token;
}

std::optional<ProcessToken> ProcessToken::fromBytes(std::span<const std::byte> bytes) {
    if (bytes.size() != wordCount * 4) return std::nullopt;
    ProcessToken token;
    std::memcpy(token.words.data(), bytes.data(), bytes.size());
    return token;
}

std::array<std::byte, ProcessToken::wordCount * 4> ProcessToken::bytes() const {
    std::array<std::byte, wordCount * 4> out{};
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

} // namespace mirelund::platform
