/*
 * Checks the code a running process has mapped and whether one of its threads is traced, working
 * from an open /proc folder of that process. checkLoadedCode walks smaps, judging the file behind
 * each executable mapping and then whether its pages were altered in memory. checkUntraced walks
 * the task folder and reads the tracer from each thread's status. Both end at the first problem,
 * and both cap how much they go through, reporting an excess as `unreadable` instead of passing
 * what was not looked at.
 */
#include "Platform/CodeSigning/LoadedCode.h"

#include "Platform/CodeSigning/ProcessMappings.h"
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

// TracerPid sits in the first lines of a status.
constexpr std::size_t kStatusHead = 4096;

[[nodiscard]] CodeCheckError unreadable(std::string detail) {
    return {CodeCheckProblem::unreadable, std::move(detail)};
}

// A mapping heading smaps begins with its start address, in lower-case hex; its fields with a capital.
[[nodiscard]] bool isHead(std::string_view line) {
    return !line.empty() && ((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f'));
}

// The kernel supplies these two mappings itself, so there is no file whose owner could be checked.
// Other executable memory without a file, such as a buffer of generated code, does not match and
// is refused.
[[nodiscard]] bool isKernelsOwn(const Mapping& mapping) {
    return mapping.inode == 0 && (mapping.path == "[vdso]" || mapping.path == "[vsyscall]");
}

[[nodiscard]] std::expected<void, CodeCheckError> checkCodeMapping(int processFolder, pid_t pid,
                                                                   const Mapping& mapping) {
    const auto untrusted = [&](std::string why) {
        return std::unexpected(
            CodeCheckError{CodeCheckProblem::untrustedCode, fmt::format("process {} runs code from {} at {}: {}", pid,
                                                                        mapping.name(), mapping.range(), why)});
    };
    if (mapping.inode == 0) {
        if (isKernelsOwn(mapping)) return {};
        return untrusted("it is no file");
    }
    // The mapped file itself, even if its name now holds another or it has none left.
    const auto mapped = "map_files/" + mapping.range();
    struct stat status {};
    // With flags of 0 the map_files link is followed, so the status is that of the mapped file and
    // not of the link.
    if (::fstatat(processFolder, mapped.c_str(), &status, 0) != 0) {
        return std::unexpected(failedCall("stat", fmt::format("/proc/{}/{}", pid, mapped), errno));
    }
    if (status.st_uid != 0) return untrusted(fmt::format("it is owned by uid {}", status.st_uid));
    // The same owner and mode rule as ownedByRootAlone in InstalledByRoot.cpp, here reported as
    // `untrustedCode`.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return untrusted(fmt::format("it is writable by others (mode {:04o})", status.st_mode & 07777));
    }
    return {};
}

// The name is resolved below the open folder, so the result belongs to the process that folder
// stands for, even if its pid has since been reused; `pid` just labels the error.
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
        // The end of smaps, reached with no mapping refused.
        if (!*line) return {};
        const auto text = **line;
        if (isHead(text)) {
            auto mapping = parseMapping(text);
            if (!mapping) return std::unexpected(unreadable(fmt::format("/proc/{}/smaps: unreadable line", pid)));
            // Forgets the previous mapping before the next one is judged; otherwise the fields of
            // a data mapping, whose written pages are normal, would be held against the code
            // mapping before it.
            code.reset();
            if (!mapping->executable) continue;
            // Counts before checking, so exactly kMaxCodeMappings pass and one more is refused.
            if (++codeMappings > kMaxCodeMappings) {
                return std::unexpected(
                    unreadable(fmt::format("process {} has over {} executable mappings", pid, kMaxCodeMappings)));
            }
            if (auto checked = checkCodeMapping(processFolder, pid, *mapping); !checked) return checked;
            // Kept for the field lines that follow the heading, where the amount of anonymous
            // memory appears.
            code = std::move(*mapping);
            continue;
        }
        // Pages of a file mapping that are anonymous were written in this process: a debugger's patch, say.
        constexpr std::string_view kAnonymous = "Anonymous:";
        if (!code || !text.starts_with(kAnonymous)) continue;
        auto rest = text.substr(kAnonymous.size());
        // The amount is compared as text, and anything but a plain 0 is refused: "Anonymous: 4 kB"
        // means 4 KiB of this code no longer come from the file.
        if (takeWord(rest) != "0") {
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
    // fdopendir takes over the descriptor just when it succeeds. On failure `tasks` still owns and
    // closes it, which is why the release comes after this check.
    if (!listing) return std::unexpected(failedCall("opendir", fmt::format("/proc/{}/task", pid), errno));
    (void)tasks->release(); // the listing owns it now
    // Borrowed from the listing, which closes it; the status files are opened relative to it.
    const int folder = ::dirfd(listing.get());
    std::size_t threads = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, and errno alone tells them apart.
        // It is cleared in each round because the calls further down may have left a value in it.
        errno = 0;
        const auto* entry = ::readdir(listing.get());
        if (entry == nullptr && errno != 0) {
            return std::unexpected(failedCall("readdir", fmt::format("/proc/{}/task", pid), errno));
        }
        if (entry == nullptr) return {};
        const std::string_view tid = entry->d_name;
        // Skips "." and "..", which are not threads.
        if (!wholeNumber<pid_t>(tid)) continue;
        if (++threads > kMaxThreads) {
            return std::unexpected(unreadable(fmt::format("process {} has over {} threads", pid, kMaxThreads)));
        }
        const UniqueFd status(::openat(folder, fmt::format("{}/status", tid).c_str(), O_RDONLY | O_CLOEXEC));
        // A thread that has ended since the listing is traced by no one.
        if (!status && (errno == ENOENT || errno == ESRCH)) continue;
        if (!status)
            return std::unexpected(failedCall("open", fmt::format("/proc/{}/task/{}/status", pid, tid), errno));
        std::string head(kStatusHead, '\0');
        ssize_t count = 0;
        do count = ::read(status.get(), head.data(), head.size());
        while (count < 0 && errno == EINTR);
        // The thread can also end between the opening and the read, which then fails with ESRCH;
        // it is passed over like one that was gone before.
        if (count < 0 && errno == ESRCH) continue;
        if (count < 0)
            return std::unexpected(failedCall("read", fmt::format("/proc/{}/task/{}/status", pid, tid), errno));
        head.resize(static_cast<std::size_t>(count));
        // The leading newline ties the match to the start of a line, so a thread whose name
        // contains "TracerPid:" cannot have its Name line taken for this field.
        constexpr std::string_view kTracer = "\nTracerPid:";
        const auto at = head.find(kTracer);
        auto rest = at == std::string::npos ? std::string_view{} : std::string_view(head).substr(at + kTracer.size());
        rest = rest.substr(0, rest.find('\n'));
        // For a blank value find_first_not_of returns npos, on which substr would throw; the
        // minimum turns that into an empty text. A value of "\t1234" gives 1234.
        const auto tracer = wholeNumber<pid_t>(rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size())));
        // A missing or unreadable field is an error and is not taken to mean that the thread is
        // untraced.
        if (!tracer) {
            return std::unexpected(unreadable(fmt::format("/proc/{}/task/{}/status: no TracerPid", pid, tid)));
        }
        // The kernel reports 0 when there is no tracer.
        if (*tracer != 0) {
            return std::unexpected(
                CodeCheckError{CodeCheckProblem::traced,
                               fmt::format("thread {} of process {} is traced by process {}", tid, pid, *tracer)});
        }
    }
}

} // namespace mirelund::platform
