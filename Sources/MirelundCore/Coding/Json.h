#pragma once

// The JSON codec: the system-wide rules for turning records into JSON and back, over nlohmann/json.
//
// - Objects are written with their fields in declaration order; absent optionals are left out.
// - Reading is strict about what a record needs and lenient about the rest: a missing required key or a value
//   of the wrong type fails the whole record, a null reads as absent, unknown keys are ignored.
// - An integer field refuses a number with a fraction (3.5) but takes an integral one written as 3.0.
// - Doubles round-trip exactly; integral ones are written without a fraction ("3600", not "3600.0").
// - Times are numbers of seconds since 2001-01-01 UTC, identifiers upper-case UUID text, enumerations their case
//   names, maps keyed by identifier an array that alternates key and value.

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mirelund {

[[nodiscard]] DecodeError decodeProblem(std::string problem);
// The path element of an array index: "[2]".
[[nodiscard]] std::string indexKey(std::size_t index);

template <>
struct JsonCodec<bool> {
    static Json encode(bool value) { return value; }
    static Decoded<bool> decode(const Json& json);
};

template <>
struct JsonCodec<std::int64_t> {
    static Json encode(std::int64_t value) { return value; }
    static Decoded<std::int64_t> decode(const Json& json);
};

template <>
struct JsonCodec<std::uint32_t> {
    static Json encode(std::uint32_t value) { return value; }
    static Decoded<std::uint32_t> decode(const Json& json);
};

template <>
struct JsonCodec<int> {
    static Json encode(int value) { return value; }
    static Decoded<int> decode(const Json& json);
};

template <>
struct JsonCodec<double> {
    static Json encode(double value);
    static Decoded<double> decode(const Json& json);
};

template <>
struct JsonCodec<std::string> {
    static Json encode(const std::string& value) { return value; }
    static Decoded<std::string> decode(const Json& json);
};

template <>
struct JsonCodec<Date> {
    static Json encode(Date value) { return JsonCodec<double>::encode(value.sinceReferenceDate); }
    static Decoded<Date> decode(const Json& json);
};

template <>
struct JsonCodec<Uuid> {
    static Json encode(const Uuid& value) { return value.text(); }
    static Decoded<Uuid> decode(const Json& json);
};

template <class T>
struct JsonCodec<std::vector<T>> {
    static Json encode(const std::vector<T>& values) {
        Json array = Json::array();
        for (const auto& value : values) array.push_back(JsonCodec<T>::encode(value));
        return array;
    }
    static Decoded<std::vector<T>> decode(const Json& json) {
        if (!json.is_array()) return std::unexpected(decodeProblem("expected array"));
        std::vector<T> values;
        values.reserve(json.size());
        for (std::size_t index = 0; index < json.size(); ++index) {
            auto value = JsonCodec<T>::decode(json[index]);
            if (!value) return std::unexpected(value.error().within(indexKey(index)));
            values.push_back(std::move(*value));
        }
        return values;
    }
};

// A map keyed by identifier travels as [key, value, key, value, …], keys as upper-case text.
template <class V>
struct JsonCodec<std::map<Uuid, V>> {
    static Json encode(const std::map<Uuid, V>& map) {
        Json array = Json::array();
        for (const auto& [key, value] : map) {
            array.push_back(key.text());
            array.push_back(JsonCodec<V>::encode(value));
        }
        return array;
    }
    static Decoded<std::map<Uuid, V>> decode(const Json& json) {
        if (!json.is_array()) return std::unexpected(decodeProblem("expected array"));
        if (json.size() % 2 != 0) return std::unexpected(decodeProblem("expected alternating keys and values"));
        std::map<Uuid, V> map;
        for (std::size_t index = 0; index < json.size(); index += 2) {
            auto key = JsonCodec<Uuid>::decode(json[index]);
            if (!key) return std::unexpected(key.error().within(indexKey(index)));
            auto value = JsonCodec<V>::decode(json[index + 1]);
            if (!value) return std::unexpected(value.error().within(indexKey(index + 1)));
            map.insert_or_assign(*key, std::move(*value));
        }
        return map;
    }
};

template <class E>
requires requires { EnumCases<E>::cases; }
struct JsonCodec<E> {
    static Json encode(E value) { return std::string(caseName(value)); }
    static Decoded<E> decode(const Json& json) {
        if (!json.is_string()) return std::unexpected(decodeProblem("expected string"));
        const auto& text = json.template get_ref<const std::string&>();
        if (auto value = caseNamed<E>(text)) return *value;
        return std::unexpected(decodeProblem("unknown case \"" + text + "\""));
    }
};

// Reads the fields of one JSON object. The first failure is kept and every later read is skipped, so a decoder
// reads all its fields in a row and asks `finish` once whether the record stands.
class ObjectReader {
public:
    explicit ObjectReader(const Json& json);

    // The value of a key that must be present and not null.
    template <class T>
    T required(std::string_view key) {
        const Json* value = present(key);
        if (!value) {
            fail(DecodeError{"missing key", std::string(key)});
            return T{};
        }
        return read<T>(key, *value).value_or(T{});
    }

    // The value of a key that may be absent or null (then nothing).
    template <class T>
    std::optional<T> optional(std::string_view key) {
        const Json* value = present(key);
        if (!value) return std::nullopt;
        return read<T>(key, *value);
    }

    // The value of a key that may be absent, null or refused (then nothing). Never fails the record, so one
    // damaged field does not spoil the others.
    template <class T>
    std::optional<T> lenient(std::string_view key) {
        const Json* value = present(key);
        if (!value) return std::nullopt;
        auto decoded = JsonCodec<T>::decode(*value);
        if (!decoded) return std::nullopt;
        return std::move(*decoded);
    }

    // The value of a key that may be absent or null (then `fallback`).
    template <class T>
    T optional(std::string_view key, T fallback) {
        auto value = optional<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

    // The decoded record, or the first failure met while reading it.
    template <class T>
    Decoded<T> finish(T record) {
        if (error_) return std::unexpected(std::move(*error_));
        return record;
    }

    [[nodiscard]] bool failed() const { return error_.has_value(); }
    // Makes the record fail; a later failure does not replace the first.
    void fail(DecodeError error);

private:
    const Json* present(std::string_view key) const;

    template <class T>
    std::optional<T> read(std::string_view key, const Json& value) {
        if (error_) return std::nullopt;
        auto decoded = JsonCodec<T>::decode(value);
        if (!decoded) {
            fail(decoded.error().within(key));
            return std::nullopt;
        }
        return std::move(*decoded);
    }

    const Json& json_;
    std::optional<DecodeError> error_;
};

// Builds one JSON object with its keys in the order they are written.
class ObjectWriter {
public:
    template <class T>
    ObjectWriter& field(std::string_view key, const T& value) {
        json_[std::string(key)] = JsonCodec<T>::encode(value);
        return *this;
    }

    // Leaves the key out when the value is absent.
    template <class T>
    ObjectWriter& field(std::string_view key, const std::optional<T>& value) {
        if (value) field(key, *value);
        return *this;
    }

    [[nodiscard]] Json done() { return std::move(json_); }

private:
    Json json_ = Json::object();
};

template <class T>
[[nodiscard]] Json encodeJson(const T& value) {
    return JsonCodec<T>::encode(value);
}

template <class T>
[[nodiscard]] Decoded<T> decodeJson(const Json& json) {
    return JsonCodec<T>::decode(json);
}

// The text of a JSON value in the given style. Invalid UTF-8 in a string is written as U+FFFD.
[[nodiscard]] std::string writeJsonText(const Json& json, JsonStyle style = {});
// Bounds on a text that is parsed, far beyond any record, so that no text can make parsing cost more than its
// length: the parser and a parsed value's copies recurse once per level of nesting, and each key of an object
// is looked up among the keys before it.
inline constexpr std::size_t kMaxJsonNesting = 64;
inline constexpr std::size_t kMaxJsonObjectKeys = 256;

// The JSON value a text holds. Refused before any value is built, on the raw bytes, when its arrays and objects
// nest deeper than kMaxJsonNesting ("JSON nested too deeply") or an object holds more than kMaxJsonObjectKeys
// keys ("JSON object with too many keys"); `kNumberOutOfRange` when a number is too large for a double;
// "malformed JSON" when it holds no value.
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
[[nodiscard]] Decoded<Json> parseJsonText(std::string_view text);

template <class T>
[[nodiscard]] std::string encodeJsonText(const T& value, JsonStyle style = {}) {
    return writeJsonText(encodeJson(value), style);
}

// The text of a JSON value, or an error naming its first number that is not finite. Use it where such a
// number must fail the write rather than be written as null, as writeJsonText does.
[[nodiscard]] Encoded<std::string> writeFiniteJsonText(const Json& json, JsonStyle style = {});

template <class T>
[[nodiscard]] Encoded<std::string> encodeFiniteJsonText(const T& value, JsonStyle style = {}) {
    return writeFiniteJsonText(encodeJson(value), style);
}

template <class T>
[[nodiscard]] Decoded<T> decodeJsonText(std::string_view text) {
    auto json = parseJsonText(text);
    if (!json) return std::unexpected(std::move(json.error()));
    return decodeJson<T>(*json);
}

} // namespace mirelund
