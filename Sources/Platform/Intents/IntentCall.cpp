/*
 * Turns intent calls and messages into lines of words separated by single spaces, and back. Free
 * text goes through percentEncoded, so a space inside it cannot split a word and a newline cannot
 * end the line. The decoders undo this step by step and return the first problem they meet as an
 * error value. The functions share constant words and no mutable state, so they can be called in
 * any order.
 */
#include "Platform/Intents/IntentCall.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

namespace mirelund::platform {
namespace {

constexpr std::string_view kDesktopWord = "desktop";

// Read from kind to word when encoding and from word to kind when decoding. Each kind needs a row
// here, because encodeIntentMessage uses the row it finds without checking for the end.
constexpr std::pair<IntentMessage::Kind, std::string_view> kMessageWords[] = {
    {IntentMessage::Kind::ask, "ask"},           {IntentMessage::Kind::said, "said"},
    {IntentMessage::Kind::refused, "refused"},   {IntentMessage::Kind::usage, "usage"},
    {IntentMessage::Kind::declined, "declined"},
};

// The ranges are spelled out, so the locale has no say, and bytes from 0x80 up fail whether char
// is signed or not.
[[nodiscard]] bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Gives -1 for lower-case digits as well: percentEncoded writes upper case, so "%2F" decodes and
// "%2f" is refused.
[[nodiscard]] int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[nodiscard]] std::unexpected<IntentCodingError> refuse(std::string reason) {
    return std::unexpected(IntentCodingError{std::move(reason)});
}

// Keeps empty words: "a  b" gives "a", "" and "b", and an empty text gives one empty word. The
// result is therefore never empty, which decodeIntentCall relies on. The views point into `text`,
// which must outlive them.
[[nodiscard]] std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // With <= a trailing space still yields its empty last word, which the decoders then refuse.
    while (start <= text.size()) {
        const auto end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Takes the words after "start". Lists and minutes may come in any order and may both be absent;
// list names keep their order and repeats.
[[nodiscard]] std::expected<IntentCall, IntentCodingError> decodeStart(std::span<const std::string_view> words) {
    IntentCall call{IntentCall::Action::start, {}, std::nullopt, true};
    if (words.empty() || (words[0] != "ask" && words[0] != "noask")) return refuse("a start without ask or noask");
    call.asksFirst = words[0] == "ask";
    for (const auto word : words.subspan(1)) {
        if (word.starts_with("list=")) {
            auto name = percentDecoded(word.substr(5));
            // "list=" alone decodes to an empty name, which percentDecoded accepts, so it is
            // refused separately.
            if (!name || name->empty()) return refuse("a list name that is not percent-encoded text");
            call.lists.push_back(std::move(*name));
        } else if (word.starts_with("minutes=") && !call.minutes) {
            const auto digits = word.substr(8);
            long long minutes = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), minutes);
            // from_chars stops at the first character it cannot use, so "30x" parses as 30 and
            // only the end check refuses it. A number too large for long long sets the error. "-5"
            // passes as -5, as no range is checked here.
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
                return refuse("minutes that are not a whole number");
            }
            call.minutes = minutes;
        } else {
            // A second "minutes=" also ends here, since its branch is open only while no minutes
            // are set.
            return refuse("an unknown word in a start");
        }
    }
    return call;
}

} // namespace

// Works byte by byte, so a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9". The cast to
// unsigned char keeps a high byte from being formatted as a negative number.
std::string percentEncoded(std::string_view text) {
    std::string encoded;
    for (const char c : text) {
        if (isUnreserved(c)) encoded += c;
        else encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return encoded;
}

std::optional<std::string> percentDecoded(std::string_view word) {
    std::string decoded;
    for (std::size_t at = 0; at < word.size(); ++at) {
        const char c = word[at];
        if (isUnreserved(c)) {
            decoded += c;
            continue;
        }
        // Both digits must exist: in "a%2" the "%" is at 1, and 1 + 2 reaches the size of 3.
        if (c != '%' || at + 2 >= word.size()) return std::nullopt;
        const int high = hexValue(word[at + 1]);
        const int low = hexValue(word[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step then passes the "%".
        at += 2;
    }
    return decoded;
}

std::string encodeIntentCall(const IntentCall& call) {
    std::string words = call.audience == IntentCall::Audience::desktop ? std::string(kDesktopWord) + " " : "";
    // The lists, minutes and asksFirst are left out for this action, even when set.
    if (call.action == IntentCall::Action::timeLeft) return words + "time-left";
    words += call.asksFirst ? "start ask" : "start noask";
    for (const auto& list : call.lists) words += " list=" + percentEncoded(list);
    if (call.minutes) words += fmt::format(" minutes={}", *call.minutes);
    return words;
}

std::expected<IntentCall, IntentCodingError> decodeIntentCall(std::string_view text) {
    const auto all = wordsOf(text);
    // "desktop" alone is not taken as a prefix, so a word always remains for front() and the lone
    // word is refused as no intent.
    const bool fromDesktop = all.size() > 1 && all.front() == kDesktopWord;
    const auto words = std::span(all).subspan(fromDesktop ? 1 : 0);
    std::expected<IntentCall, IntentCodingError> call = refuse("not an intent");
    if (words.front() == "time-left") {
        if (words.size() != 1) return refuse("\"time-left\" takes nothing after it");
        // A default call already has the action timeLeft.
        call = IntentCall{};
    } else if (words.front() == "start") {
        call = decodeStart(words.subspan(1));
    }
    // decodeStart may have refused, so the audience is set only on a call that exists.
    if (call && fromDesktop) call->audience = IntentCall::Audience::desktop;
    return call;
}

std::string encodeIntentMessage(const IntentMessage& message) {
    const auto word =
        std::ranges::find(kMessageWords, message.kind, &std::pair<IntentMessage::Kind, std::string_view>::first)
            ->second;
    if (message.kind == IntentMessage::Kind::declined) return std::string(word);
    return fmt::format("{} {}", word, percentEncoded(message.text));
}

std::expected<IntentMessage, IntentCodingError> decodeIntentMessage(std::string_view line) {
    // Counts the bytes as they travel, before decoding, where one byte of text may take three.
    if (line.size() > kMaxIntentMessageBytes) return refuse("a message too long");
    const auto space = line.find(' ');
    // Without a space, `space` is npos and this takes the whole line.
    const auto word = line.substr(0, space);
    const auto known =
        std::ranges::find(kMessageWords, word, &std::pair<IntentMessage::Kind, std::string_view>::second);
    if (known == std::end(kMessageWords)) return refuse("not a message");
    if (known->first == IntentMessage::Kind::declined) {
        if (space != std::string_view::npos) return refuse("\"declined\" takes nothing after it");
        return IntentMessage{IntentMessage::Kind::declined, {}};
    }
    if (space == std::string_view::npos) return refuse("a message without its text");
    // A further space in the rest is neither unreserved nor "%", so decoding refuses it; an empty
    // rest gives an empty text.
    auto text = percentDecoded(line.substr(space + 1));
    if (!text) return refuse("a text that is not percent-encoded");
    return IntentMessage{known->first, std::move(*text)};
}

} // namespace mirelund::platform
