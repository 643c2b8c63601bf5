#include "Platform/CodeSigning/LoadedCode.h"

#include "Platform/Runtime/UniqueFd.h"
#include "Platform/Text/WholeNumber.h"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace mirelund::platform {
namespace {

// A line of smaps is a mapping's path and some 80 bytes more; TracerPid sits in the first lines of a status.
constexpr std::size_t kMaxLine = 8192;
constexpr std::size_t kStatusHead = 4096;

[[nodiscard]] CodeCheckError unreadable(std::string detail) { return {CodeCheckProblem::unreadable, std::move(detail)}; }

// Reads a /proc file a line at a time, never more than `limit` bytes in all.
class BoundedLines {
public:
    BoundedLines(int fd, std::size_t limit, std::string subject)
        : fd_(fd), limit_(limit), subject_(std::move(subject)) {}

    // The next line without its newline, or nothing at the end of the file.
    [[nodiscard]] std::expected<std::optional<std::string_view>, CodeCheckError> next() {
        for (;;) {
            if (const auto end = buffer_.find('\n', start_); end != std::string::npos) {
                const auto line = std::string_view(buffer_).substr(start_, end - start_);
                start_ = end + 1;
                return line;
            }
            if (buffer_.size() - start_ > kMaxLine) return std::unexpected(unreadable(subject_ + " has a line too long"));
            buffer_.erase(0, std::exchange(start_, 0));
            if (ended_) {
                if (buffer_.empty()) return std::nullopt;
                start_ = buffer_.size();
                return std::string_view(buffer_);
            }
            if (auto read = fill(); !read) return std::unexpected(read.error());
        }
    }

private:
    [[nodiscard]] std::expected<void, CodeCheckError> fill() {
        constexpr std::size_t kChunk = 64 << 10;
        const auto had = buffer_.size();
        buffer_.resize(had + kChunk);
        ssize_t count = 0;
        do count = ::read(fd_, buffer_.data() + had, kChunk);
        while (count < 0 && errno == EINTR);
        if (count < 0) {
            buffer_.resize(had);
            return std::unexpected(failedCall("read", subject_, errno));
        }
        buffer_.resize(had + static_cast<std::size_t>(count));
        ended_ = count == 0;
        total_ += static_cast<std::size_t>(count);
        if (total_ > limit_) return std::unexpected(unreadable(fmt::format("{} is over {} bytes", subject_, limit_)));
        return {};
    }

    int fd_;
    std::size_t limit_;
    std::string subject_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t total_ = 0;
    bool ended_ = false;
};

// The words of a line, split at runs of spaces; `rest` is what follows the words taken.
[[nodiscard]] std::string_view word(std::string_view& rest) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return rest = {};
    rest.remove_prefix(start);
    const auto end = std::min(rest.find(' '), rest.size());
    const auto taken = rest.substr(0, end);
    rest.remove_prefix(end);
    return taken;
}

// One mapping as smaps heads it: "start-end perms offset major:minor inode   path".
struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool executable = false;
    std::uint64_t inode = 0;
    std::string path; // empty for plain anonymous memory

    [[nodiscard]] std::string range() const { return fmt::format("{:x}-{:x}", start, end); }
    [[nodiscard]] std::string name() const { return path.empty() ? "anonymous memory" : path; }
};

[[nodiscard]] std::optional<Mapping> parseHead(std::string_view line) {
    auto rest = line;
    const auto range = word(rest);
    const auto perms = word(rest);
    (void)word(rest); // offset
    (void)word(rest); // device
    const auto inode = wholeNumber<std::uint64_t>(word(rest));
    const auto dash = range.find('-');
    if (dash == std::string_view::npos || perms.size() != 4 || !inode) return std::nullopt;
    const auto start = wholeNumber<std::uint64_t>(range.substr(0, dash), 16);
    const auto end = wholeNumber<std::uint64_t>(range.substr(dash + 1), 16);
    if (!start || !end) return std::nullopt;
    const auto path = rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
    return Mapping{*start, *end, perms[2] == 'x', *inode, std::string(path)};
}

// A mapping heading smaps begins with its start address, in lower-case hex; its fields with a capital.
[[nodiscard]] bool isHead(std::string_view line) {
    return !line.empty() && ((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f'));
}

[[nodiscard]] bool isKernelsOwn(const Mapping& mapping) {
    return mapping.inode == 0 && (mapping.path == "[vdso]" || mapping.path == "[vsyscall]");
}

[[nodiscard]] std::expected<void, CodeCheckError> checkCodeMapping(int processFolder, pid_t pid,
                                                                   const Mapping& mapping) {
    const auto untrusted = [&](std::string why) {
        return std::unexpected(CodeCheckError{
            CodeCheckProblem::untrustedCode,
            fmt::format("process {} runs code from {} at {}: {}", pid, mapping.name(), mapping.range(), why)});
    };
    if (mapping.inode == 0) {
        if (isKernelsOwn(mapping)) return {};
        return untrusted("it is no file");
    }
    // The mapped file itself, even if its name now holds another or it has none left.
    const auto mapped = "map_files/" + mapping.range();
    struct stat status {};
    if (::fstatat(processFolder, mapped.c_str(), &status, 0) != 0) {
        return std::unexpected(failedCall("stat", fmt::format("/proc/{}/{}", pid, mapped), errno));
    }
    if (status.st_uid != 0) return untrusted(fmt::format("it is owned by uid {}", status.st_uid));
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return untrusted(fmt::format("it is writable by others (mode {:04o})", status.st_mode & 07777));
    }
    return {};
}

[[nodiscard]] std::expected<UniqueFd, CodeCheckError> openIn(int folder, const std::string& name, pid_t pid,
                                                             int flags = O_RDONLY) {
    UniqueFd opened(::openat(folder, name.c_str(), flags | O_CLOEXEC));
    if (!opened) return std::unexpected(failedCall("open", fmt::format("/proc/{}/{}", pid, name), errno));
    return opened;
}

} // namespace

std::expected<void, CodeCheckError> checkLoadedCode(int processFolder, pid_t pid) {
    auto smaps = openIn(processFolder, "smaps", pid);
    if (!smaps) return std::unexpected(smaps.error());
    BoundedLines lines(smaps->get(), kMaxMappingBytes, fmt::format("/proc/{}/smaps", pid));
    std::optional<Mapping> code; // the executable mapping whose fields are being read
    std::size_t codeMappings = 0;
    for (;;) {
        auto line = lines.next();
        if (!line) return std::unexpected(line.error());
        if (!*line) return {};
        const auto text = **line;
        if (isHead(text)) {
            auto mapping = parseHead(text);
            if (!mapping) return std::unexpected(unreadable(fmt::format("/proc/{}/smaps: unreadable line", pid)));
            code.reset();
            if (!mapping->executable) continue;
            if (++codeMappings > kMaxCodeMappings) {
                return std::unexpected(
                    unreadable(fmt::format("process {} has over {} executable mappings", pid, kMaxCodeMappings)));
            }
            if (auto checked = checkCodeMapping(processFolder, pid, *mapping); !checked) return checked;
            code = std::move(*mapping);
            continue;
        }
        // Pages of a file mapping that are anonymous were written in this process: a debugger's patch, say.
        constexpr std::string_view kAnonymous = "Anonymous:";
        if (!code || !text.starts_with(kAnonymous)) continue;
        auto rest = text.substr(kAnonymous.size());
        if (word(rest) != "0") {
            return std::unexpected(CodeCheckError{CodeCheckProblem::untrustedCode,
                                                  fmt::format("process {} runs code from {} at {}: its pages were "
                                                              "changed in memory",
                                                              pid, code->name(), code->range())});
        }
    }
}

std::expected<void, CodeCheckError> checkUntraced(int processFolder, pid_t pid) {
    auto tasks = openIn(processFolder, "task", pid, O_RDONLY | O_DIRECTORY);
    if (!tasks) return std::unexpected(tasks.error());
    const auto closeListing = [](DIR* opened) { ::closedir(opened); };
    const std::unique_ptr<DIR, decltype(closeListing)> listing(::fdopendir(tasks->get()), closeListing);
    if (!listing) return std::unexpected(failedCall("opendir", fmt::format("/proc/{}/task", pid), errno));
    (void)tasks->release(); // the listing owns it now
    const int folder = ::dirfd(listing.get());
    std::size_t threads = 0;
    for (;;) {
        errno = 0;
        const auto* entry = ::readdir(listing.get());
        if (entry == nullptr && errno != 0) {
            return std::unexpected(failedCall("readdir", fmt::format("/proc/{}/task", pid), errno));
        }
        if (entry == nullptr) return {};
        const std::string_view tid = entry->d_name;
        if (!wholeNumber<pid_t>(tid)) continue;
        if (++threads > kMaxThreads) {
            return std::unexpected(unreadable(fmt::format("process {} has over {} threads", pid, kMaxThreads)));
        }
        const UniqueFd status(::openat(folder, fmt::format("{}/status", tid).c_str(), O_RDONLY | O_CLOEXEC));
        // A thread that has ended since the listing is traced by no one.
        if (!status && (errno == ENOENT || errno == ESRCH)) continue;
        if (!status) return std::unexpected(failedCall("open", fmt::format("/proc/{}/task/{}/status", pid, tid), errno));
        std::string head(kStatusHead, '\0');
        ssize_t count = 0;
        do count = ::read(status.get(), head.data(), head.size());
        while (count < 0 && errno == EINTR);
        if (count < 0 && errno == ESRCH) continue;
        if (count < 0) return std::unexpected(failedCall("read", fmt::format("/proc/{}/task/{}/status", pid, tid), errno));
        head.resize(static_cast<std::size_t>(count));
        constexpr std::string_view kTracer = "\nTracerPid:";
        const auto at = head.find(kTracer);
        auto rest = at == std::string::npos ? std::string_view{} : std::string_view(head).substr(at + kTracer.size());
        rest = rest.substr(0, rest.find('\n'));
        const auto tracer = wholeNumber<pid_t>(rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size())));
        if (!tracer) {
            return std::unexpected(unreadable(fmt::format("/proc/{}/task/{}/status: no TracerPid", pid, tid)));
        }
        if (*tracer != 0) {
            return std::unexpected(CodeCheckError{
                CodeCheckProblem::traced, fmt::format("thread {} of process {} is traced by process {}", tid, pid,
                                                      *tracer)});
        }
    }
}

} // namespace mirelund::platform
