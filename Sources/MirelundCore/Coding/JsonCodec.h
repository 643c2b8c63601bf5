#pragma once

// The light half of the JSON codec: what a record's header needs to declare that it has a JSON form, without
// pulling in the JSON library. Sources that encode or decode include "MirelundCore/Coding/Json.h".

#include <array>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirelund {

// A JSON value whose objects keep their keys in insertion order, so records write their fields in
// declaration order.
using Json = nlohmann::ordered_json;

// Why a JSON value could not be read as a record, and where: `path` leads from the record to the offending
// value ("lastTick.continuous", "breaks[2].start"), empty for the record itself.
struct DecodeError {
    std::string problem;
    std::string path;

    // "missing key at lastTick.continuous"; just the problem when the record itself is at fault.
    [[nodiscard]] std::string describe() const;
    // The same error seen from one level up: `key` is the field ("lastTick") or index ("[2]") that held it.
    [[nodiscard]] DecodeError within(std::string_view key) const;

    bool operator==(const DecodeError&) const = default;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// Why a value has no JSON text: JSON holds no number that is not finite. `path` leads to the first such number
// ("setup.duration", "windows[0].endsAt"), empty when the value itself is that number.
struct EncodeError {
    std::string path;

    // "non-finite number at setup.duration".
    [[nodiscard]] std::string describe() const;

    bool operator==(const EncodeError&) const = default;
};

template <class T>
using Encoded = std::expected<T, EncodeError>;

// How a type travels as JSON. Specialised for the primitives, containers and enumerations in Json.h and, with
// MIRELUND_JSON_CODEC, for each record. `decode` refuses a value of the wrong shape with a DecodeError.
template <class T>
struct JsonCodec;

// The case names of an enumeration, which are its JSON form. Specialise with
//   template <> struct EnumCases<E> { static constexpr std::array cases{std::pair{E::a, std::string_view("a")}, …}; };
template <class E>
struct EnumCases;

// The name of an enumeration's case, for logs and JSON.
template <class E>
[[nodiscard]] constexpr std::string_view caseName(E value) {
    for (const auto& [candidate, name] : EnumCases<E>::cases)
        if (candidate == value) return name;
    return {};
}

// The case of an enumeration a name stands for; nothing for any other text.
template <class E>
[[nodiscard]] constexpr std::optional<E> caseNamed(std::string_view name) {
    for (const auto& [candidate, candidateName] : EnumCases<E>::cases)
        if (candidateName == name) return candidate;
    return std::nullopt;
}

// How two JSON texts of one record may differ: keys sorted by name (else declaration order) and pretty
// printing with two-space indents (else no white space at all).
enum class KeyOrder { declaration, sorted };
enum class Layout { compact, pretty };

struct JsonStyle {
    KeyOrder keys = KeyOrder::declaration;
    Layout layout = Layout::compact;
};

} // namespace mirelund

// Declares that `Type` has a JSON form; the record's source defines both functions with the ObjectWriter and
// ObjectReader of Json.h.
#define MIRELUND_JSON_CODEC(Type)                                                                                      \
    template <>                                                                                                        \
    struct JsonCodec<Type> {                                                                                           \
        static Json encode(const Type& value);                                                                         \
        static Decoded<Type> decode(const Json& json);                                                                 \
    }
