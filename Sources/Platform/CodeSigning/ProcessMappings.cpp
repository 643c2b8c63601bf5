/*
 * Reads a /proc listing in 64 KiB chunks, cuts it into lines and splits a line into the fields of
 * a mapping. A line is a view into the reader's own buffer, so it holds only until the following
 * call to next, which may shift or refill that buffer; parseMapping copies the path, so a Mapping
 * outlives its line.
 */
#include "Platform/CodeSigning/ProcessMappings.h"

#include "Platform/Text/WholeNumber.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace mirelund::platform {
namespace {

// A line of smaps is a mapping's path and some 80 bytes more.
constexpr std::size_t kMaxLine = 8192;

} // namespace

std::expected<std::optional<std::string_view>, CodeCheckError> BoundedLines::next() {
    for (;;) {
        if (const auto end = buffer_.find('\n', start_); end != std::string::npos) {
            const auto line = std::string_view(buffer_).substr(start_, end - start_);
            start_ = end + 1;
            return line;
        }
        if (buffer_.size() - start_ > kMaxLine) {
            return std::unexpected(CodeCheckError{CodeCheckProblem::unreadable, subject_ + " has a line too long"});
        }
        // Drops the lines already handed out before reading more, so what is kept between chunks
        // is just the unfinished line.
        buffer_.erase(0, std::exchange(start_, 0));
        if (ended_) {
            if (buffer_.empty()) return std::nullopt;
            // A last line without a newline is still handed out; with start_ at the end, the call
            // after it empties the buffer and reports the end.
            start_ = buffer_.size();
            return std::string_view(buffer_);
        }
        if (auto read = fill(); !read) return std::unexpected(read.error());
    }
}

std::expected<void, CodeCheckError> BoundedLines::fill() {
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
    // The total counts bytes over all reads, not what is buffered; exactly limit_ bytes still
    // pass.
    if (total_ > limit_) {
        return std::unexpected(
            CodeCheckError{CodeCheckProblem::unreadable, fmt::format("{} is over {} bytes", subject_, limit_)});
    }
    return {};
}

std::string_view takeWord(std::string_view& rest) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return rest = {};
    rest.remove_prefix(start);
    const auto end = std::min(rest.find(' '), rest.size());
    const auto taken = rest.substr(0, end);
    rest.remove_prefix(end);
    return taken;
}

std::string Mapping::range() const { return fmt::format("{:x}-{:x}", start, end); }

std::optional<Mapping> parseMapping(std::string_view line) {
    auto rest = line;
    const auto range = takeWord(rest);
    const auto perms = takeWord(rest);
    (void)takeWord(rest); // offset
    (void)takeWord(rest); // device
    const auto inode = wholeNumber<std::uint64_t>(takeWord(rest));
    const auto dash = range.find('-');
    // A detail line of smaps such as "Size: 4 kB" stops here, since its first word has no dash.
    if (dash == std::string_view::npos || perms.size() != 4 || !inode) return std::nullopt;
    const auto start = wholeNumber<std::uint64_t>(range.substr(0, dash), 16);
    const auto end = wholeNumber<std::uint64_t>(range.substr(dash + 1), 16);
    if (!start || !end) return std::nullopt;
    // The path is the whole remainder rather than a word, as it may contain spaces. With none, min
    // turns npos into the size, giving an empty path where substr would throw.
    const auto path = rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
    return Mapping{*start, *end, perms[2] == 'x', *inode, std::string(path)};
}

} // namespace mirelund::platform
