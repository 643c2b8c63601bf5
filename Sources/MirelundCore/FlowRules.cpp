#include "MirelundCore/FlowRules.h"

#include "MirelundCore/Text/Unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace mirelund {
namespace {

bool isAscii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ASCII characters that the Unicode trimming removes: tab, the line breaks and the space.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char asciiLowercased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAbnormalByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z') || isAsciiSpace(c);
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Whether any byte of the word below 0x80 lies strictly between `low` and `high` (both at most 128). Each byte
// is tested on its own, with no carry or borrow into the next.
constexpr bool anyByteBetween(std::uint64_t word, unsigned low, unsigned high) {
    const std::uint64_t seven = word & ~kHighBits;
    return ((kEveryByte * (127 + high) - seven) & ~word & (seven + kEveryByte * (127 - low)) & kHighBits) != 0;
}

// isAbnormalByte for eight bytes at once.
constexpr bool anyAbnormalByte(std::uint64_t word) {
    return (word & kHighBits) != 0 || anyByteBetween(word, 'A' - 1, 'Z' + 1) ||
           anyByteBetween(word, '\t' - 1, '\r' + 1) || anyByteBetween(word, ' ' - 1, ' ' + 1);
}
// "dcba.com" and the neighbours of each range pass; a capital, a space, a line break or a high bit does not.
static_assert(!anyAbnormalByte(0x6d6f632e61626364) && !anyAbnormalByte(0x5b4000080e1f2140));
static_assert(anyAbnormalByte(0x6d6f632e41626364) && anyAbnormalByte(0x6d6f632e20626364) &&
              anyAbnormalByte(0x0d6f632e61626364) && anyAbnormalByte(0x6d6f632e616263e4) &&
              anyAbnormalByte(0x6d6f632e615a6364) && anyAbnormalByte(0x6d6f632e61626309));

std::uint64_t wordAt(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether normalising would change nothing but trailing dots: ASCII with no capital and no white space, as the
// hosts a filter sees nearly always are. Runs for every flow, so it looks at eight bytes at a time, the last
// word overlapping the one before it.
bool isNormalAscii(std::string_view text) {
    constexpr auto kWord = sizeof(std::uint64_t);
    const auto size = text.size();
    if (size < kWord) return std::ranges::none_of(text, isAbnormalByte);
    for (std::size_t at = 0; at + kWord < size; at += kWord)
        if (anyAbnormalByte(wordAt(text.data() + at))) return false;
    return !anyAbnormalByte(wordAt(text.data() + size - kWord));
}

// A name in normalised form. A name already in that form is viewed where it is, and other short ASCII names
// are normalised into a buffer on the stack, so that a flow's verdict neither allocates nor copies; the rest
// go through the full Unicode rules. May view the name it was given or itself, so it is neither copied nor
// moved and lives no longer than that name.
class NormalisedName {
public:
    explicit NormalisedName(std::string_view name) {
        if (isNormalAscii(name)) {
            view_ = name;
        } else if (name.size() <= buffer_.size() && isAscii(name)) {
            while (!name.empty() && isAsciiSpace(name.front())) name.remove_prefix(1);
            while (!name.empty() && isAsciiSpace(name.back())) name.remove_suffix(1);
            std::ranges::transform(name, buffer_.begin(), asciiLowercased);
            view_ = std::string_view(buffer_.data(), name.size());
        } else {
            owned_ = lowercased(trimmingWhitespaceAndNewlines(name));
            view_ = owned_;
        }
        while (view_.ends_with('.')) view_.remove_suffix(1);
    }
    NormalisedName(const NormalisedName&) = delete;
    NormalisedName& operator=(const NormalisedName&) = delete;

    [[nodiscard]] std::optional<std::string_view> view() const {
        if (view_.empty()) return std::nullopt;
        return view_;
    }

private:
    std::array<char, 256> buffer_;
    std::string owned_;
    std::string_view view_;
};

bool isLabelCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A listed entry blocks the host when it is the whole host or what follows one of the host's dots, so looking
// up each such tail finds every match without walking the set.
FlowRules::Verdict lookUp(const TextSet& blocked, std::string_view name) {
    if (blocked.contains(name)) return FlowRules::Verdict::block;
    for (auto dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1))
        if (blocked.contains(name.substr(dot + 1))) return FlowRules::Verdict::block;
    return FlowRules::Verdict::allow;
}

[[gnu::noinline]] std::optional<FlowRules::Verdict> verdictOfUnnormalised(const TextSet& blocked,
                                                                          std::string_view host) {
    const NormalisedName normal(host);
    const auto name = normal.view();
    if (!name) return std::nullopt;
    return lookUp(blocked, *name);
}

} // namespace

FlowRules FlowRules::blocking(std::span<const std::string> names) {
    FlowRules rules;
    for (const auto& name : names)
        if (auto normal = normalised(name)) rules.blocked.insert(std::move(*normal));
    return rules;
}

std::optional<std::string> FlowRules::normalised(std::string_view name) {
    const NormalisedName normal(name);
    auto view = normal.view();
    if (!view) return std::nullopt;
    return std::string(*view);
}

std::optional<std::string> FlowRules::hostname(std::string_view name) {
    bool everyLabelNumeric = true;
    for (std::size_t start = 0;;) {
        const auto dot = name.find('.', start);
        const auto label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || !std::ranges::all_of(label, isLabelCharacter)) return std::nullopt;
        everyLabelNumeric = everyLabelNumeric && std::ranges::all_of(label, isDigit);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (everyLabelNumeric) return std::nullopt;
    return std::string(name);
}

std::optional<FlowRules::Verdict> FlowRules::verdictOfHost(std::string_view host) const {
    // A host already in normal form, as nearly all are, is looked up where it is; only the others pay for the
    // normalising buffer, kept out of this frame.
    if (isNormalAscii(host)) {
        auto name = host;
        while (name.ends_with('.')) name.remove_suffix(1);
        if (name.empty()) return std::nullopt;
        return lookUp(blocked, name);
    }
    return verdictOfUnnormalised(blocked, host);
}

} // namespace mirelund
