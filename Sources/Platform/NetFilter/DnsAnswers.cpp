/*
 * Parses a DNS response in one forward pass: header, the single question, then the answer records.
 * A bounds-checked reader holds the position, and each read either advances it or returns an error
 * naming the field, which ends the parse. Names are the exception to straight reading, since their
 * text may continue at an earlier offset while the position stays just behind the name's own
 * bytes. Address records are collected along the way, and other types are stepped over by their
 * stated length.
 */
#include "Platform/NetFilter/DnsAnswers.h"

#include "Platform/NetFilter/HostnameSyntax.h"

namespace mirelund::platform {
namespace {

constexpr std::size_t kHeaderLength = 12;
constexpr std::size_t kMaxAddresses = 64;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAAAA = 28;
constexpr std::uint16_t kClassIN = 1;

class MessageReader {
public:
    explicit MessageReader(std::span<const std::byte> message) : message_(message) {}

    [[nodiscard]] std::size_t position() const { return position_; }

    [[nodiscard]] std::expected<std::uint32_t, DnsError> number(std::size_t width, const char* where) {
        // The position never passes the end of the message, so the subtraction cannot wrap;
        // comparing this way also avoids an overflowing sum.
        if (width > message_.size() - position_) return std::unexpected(DnsError{where});
        std::uint32_t value = 0;
        // Big-endian: the bytes 0x01 0x2c give 300. A width above 4 would lose the leading bytes.
        for (std::size_t index = 0; index < width; ++index) value = value << 8 | byteAt(position_++);
        return value;
    }

    [[nodiscard]] std::expected<void, DnsError> skip(std::size_t count, const char* where) {
        if (count > message_.size() - position_) return std::unexpected(DnsError{where});
        position_ += count;
        return {};
    }

    // Reads a name in place, following compression pointers for its text when `text` is given.
    [[nodiscard]] std::expected<void, DnsError> name(std::string* text, const char* where) {
        std::size_t cursor = position_;
        // Starts at the name itself, so even the first pointer must lead to before it: a name at
        // offset 12 pointing to 12 is refused.
        std::size_t lowestTarget = position_;
        std::size_t length = 0;
        bool jumped = false;
        while (true) {
            if (cursor >= message_.size()) return std::unexpected(DnsError{where});
            const auto label = byteAt(cursor);
            if ((label & 0xc0) == 0xc0) {
                if (cursor + 1 >= message_.size()) return std::unexpected(DnsError{where});
                // The low 14 bits of the two bytes are an offset from the start of the message:
                // 0xc0 0x0c points to 12.
                const std::size_t target = (label & 0x3fu) << 8 | byteAt(cursor + 1);
                // Each jump goes further back than the last, so following them ends.
                if (target >= lowestTarget) return std::unexpected(DnsError{where});
                lowestTarget = target;
                // Only the first pointer sets where reading resumes, because the name's own bytes
                // end with it; later jumps happen elsewhere in the message.
                if (!jumped) position_ = cursor + 2;
                jumped = true;
                // Without text to collect, the end of the name is all that matters, so the labels
                // at the target are not read.
                if (!text) return {};
                cursor = target;
                continue;
            }
            if ((label & 0xc0) != 0) return std::unexpected(DnsError{where});
            if (label == 0) {
                if (!jumped) position_ = cursor + 1;
                return {};
            }
            // The length byte counts too: example.com adds 8 and 4, making 12.
            length += label + 1u;
            if (length > kMaxNameLength || label >= message_.size() - cursor) return std::unexpected(DnsError{where});
            if (text) {
                if (!text->empty()) text->push_back('.');
                text->append(reinterpret_cast<const char*>(message_.data() + cursor + 1), label);
            }
            cursor += 1u + label;
        }
    }

    // Does no check of its own: the range must already be known to lie within the message, as it
    // is after a successful skip over it.
    [[nodiscard]] std::span<const std::byte> bytes(std::size_t offset, std::size_t count) const {
        return message_.subspan(offset, count);
    }

private:
    [[nodiscard]] std::uint8_t byteAt(std::size_t index) const {
        return std::to_integer<std::uint8_t>(message_[index]);
    }

    std::span<const std::byte> message_;
    std::size_t position_ = 0;
};

} // namespace

std::expected<DnsAnswers, DnsError> parseDnsAnswers(std::span<const std::byte> message) {
    // The header reads below take 2 + 2 + 2 + 2 + 4 bytes, exactly this length, which is why their
    // numbers are dereferenced without a test.
    if (message.size() < kHeaderLength) return std::unexpected(DnsError{"header"});
    MessageReader reader(message);
    if (auto skipped = reader.skip(2, "header"); !skipped) return std::unexpected(skipped.error());
    const auto flags = *reader.number(2, "header");
    const auto questions = *reader.number(2, "header");
    const auto answers = *reader.number(2, "header");
    if (auto skipped = reader.skip(4, "header"); !skipped) return std::unexpected(skipped.error());
    // The top bit marks a response and the four bits below it the kind of query, where 0 is
    // standard: 0x8180 passes, 0x0100 is a query and fails.
    if ((flags & 0x8000u) == 0 || (flags >> 11 & 0xfu) != 0) return std::unexpected(DnsError{"flags"});
    if (questions != 1) return std::unexpected(DnsError{"question count"});

    DnsAnswers result;
    if (auto name = reader.name(&result.name, "question name"); !name) return std::unexpected(name.error());
    if (!isHostname(result.name)) return std::unexpected(DnsError{"question name"});
    if (auto skipped = reader.skip(4, "question"); !skipped) return std::unexpected(skipped.error());
    // The low four bits are the response code. With 0x8183 (no such name) the result keeps the
    // name asked about and has no addresses.
    if ((flags & 0xfu) != 0) return result;

    for (std::uint32_t index = 0; index < answers; ++index) {
        if (auto name = reader.name(nullptr, "answer name"); !name) return std::unexpected(name.error());
        auto type = reader.number(2, "answer");
        if (!type) return std::unexpected(type.error());
        auto recordClass = reader.number(2, "answer");
        if (!recordClass) return std::unexpected(recordClass.error());
        auto ttl = reader.number(4, "answer");
        if (!ttl) return std::unexpected(ttl.error());
        auto dataLength = reader.number(2, "answer");
        if (!dataLength) return std::unexpected(dataLength.error());
        const auto dataStart = reader.position();
        if (auto skipped = reader.skip(*dataLength, "answer data"); !skipped) return std::unexpected(skipped.error());
        // The reader already stands behind this record, so the loop can go on. Records past the
        // address limit are still walked, and one that overruns the message still fails the whole
        // parse.
        if (*recordClass != kClassIN || result.addresses.size() == kMaxAddresses) continue;
        // A TTL with its top bit set counts as zero.
        const std::uint32_t seconds = *ttl > 0x7fffffffu ? 0 : *ttl;
        const auto data = reader.bytes(dataStart, *dataLength);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(data.data());
        if (*type == kTypeA) {
            if (data.size() != 4) return std::unexpected(DnsError{"answer data"});
            result.addresses.push_back({IpAddress::v4(std::span<const std::uint8_t, 4>(raw, 4)), seconds});
        } else if (*type == kTypeAAAA) {
            if (data.size() != 16) return std::unexpected(DnsError{"answer data"});
            result.addresses.push_back({IpAddress::v6(std::span<const std::uint8_t, 16>(raw, 16)), seconds});
        }
    }
    return result;
}

} // namespace mirelund::platform
