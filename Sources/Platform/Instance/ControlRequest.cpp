/*
 * Turns requests and answers into lines for the control socket and back. Decoding a request splits
 * the line at its first space, looks the word up in one table and then lets the kind decide
 * whether words must follow, may not follow, or must be a link. Encoding writes what it is given
 * unchecked, so limits and character rules are met only in decoding.
 */
#include "Platform/Instance/ControlRequest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace mirelund::platform {
namespace {

constexpr std::string_view kScheme = "mirelund:";

// Both directions read this table, but `encodeControlRequest` spells "link" and "intent" out
// itself: a changed word has to change there too.
constexpr std::pair<ControlRequest::Kind, std::string_view> kWords[] = {
    {ControlRequest::Kind::open, "open"},         {ControlRequest::Kind::openLink, "link"},
    {ControlRequest::Kind::isRunning, "running"}, {ControlRequest::Kind::comeForward, "activate"},
    {ControlRequest::Kind::intent, "intent"},
};

[[nodiscard]] std::string_view wordOf(ControlRequest::Kind kind) {
    for (const auto& [known, word] : kWords) {
        if (known == kind) return word;
    }
    // Reached only by a kind that the table lacks; it would encode as a bare newline.
    return {};
}

// Space is excluded as well. Bytes from 0x80 up fail whether `char` is signed (negative, so below
// the space) or unsigned (not below 0x7f).
[[nodiscard]] bool isPrintableAscii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f; });
}

// A scheme is matched without regard to case, as URLs have it.
[[nodiscard]] bool hasOurScheme(std::string_view link) {
    // Strictly longer, so "mirelund:" with nothing after it is refused.
    return link.size() > kScheme.size() &&
           std::ranges::equal(link.substr(0, kScheme.size()), kScheme,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

[[nodiscard]] std::unexpected<ControlCodingError> refuse(std::string reason) {
    return std::unexpected(ControlCodingError{std::move(reason)});
}

[[nodiscard]] bool isPrintableAsciiOrSpace(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= ' ' && c < 0x7f; });
}

[[nodiscard]] std::expected<ControlRequest, ControlCodingError> decodeIntent(std::string_view words) {
    if (words.empty()) return refuse("an intent request without its words");
    if (words.size() > ControlRequest::kMaxIntentBytes) {
        return refuse(fmt::format("an intent of more than {} bytes", ControlRequest::kMaxIntentBytes));
    }
    if (!isPrintableAsciiOrSpace(words)) return refuse("an intent that is not printable ASCII");
    return ControlRequest{ControlRequest::Kind::intent, {}, std::string(words)};
}

} // namespace

std::string encodeControlRequest(const ControlRequest& request) {
    if (request.kind == ControlRequest::Kind::openLink) return fmt::format("link {}\n", request.link);
    if (request.kind == ControlRequest::Kind::intent) return fmt::format("intent {}\n", request.intent);
    return fmt::format("{}\n", wordOf(request.kind));
}

std::expected<ControlRequest, ControlCodingError> decodeControlRequest(std::string_view line) {
    const auto space = line.find(' ');
    // Without a space `space` is npos, and the word is the whole line.
    const auto word = line.substr(0, space);
    const auto known = std::ranges::find(kWords, word, &std::pair<ControlRequest::Kind, std::string_view>::second);
    if (known == std::end(kWords)) {
        // A word that is long or unprintable is not quoted, which keeps stray bytes out of the
        // reason.
        if (!isPrintableAscii(word) || word.size() > 16) return refuse("not a request");
        return refuse(fmt::format("unknown request \"{}\"", word));
    }
    if (known->first == ControlRequest::Kind::intent) {
        if (space == std::string_view::npos) return refuse("an intent request without its words");
        return decodeIntent(line.substr(space + 1));
    }
    if (known->first != ControlRequest::Kind::openLink) {
        // Even a bare trailing space is refused: "running " is not "running".
        if (space != std::string_view::npos) return refuse(fmt::format("\"{}\" takes nothing after it", word));
        return ControlRequest{known->first, {}};
    }
    if (space == std::string_view::npos) return refuse("a link request without its link");
    const auto link = line.substr(space + 1);
    if (link.size() > ControlRequest::kMaxLinkBytes) {
        return refuse(fmt::format("a link of more than {} bytes", ControlRequest::kMaxLinkBytes));
    }
    if (!isPrintableAscii(link)) return refuse("a link that is not printable ASCII");
    if (!hasOurScheme(link)) return refuse("a link of another scheme");
    return ControlRequest{ControlRequest::Kind::openLink, std::string(link)};
}

std::string encodeControlAnswer(pid_t answering) { return fmt::format("ok {}\n", answering); }

std::expected<pid_t, ControlCodingError> decodeControlAnswer(std::string_view line) {
    constexpr std::string_view prefix = "ok ";
    if (!line.starts_with(prefix)) return refuse("not an answer");
    const auto digits = line.substr(prefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // "ok 4312" gives 4312; "ok 0", "ok -7", "ok 043" and "ok 43x" are refused, and so is a number
    // too large for pid_t. `digits.front()` is reached only after a number was parsed, so an empty
    // rest never gets that far.
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0 || digits.front() == '0') {
        return refuse("an answer without a process identifier");
    }
    return pid;
}

} // namespace mirelund::platform
