#include "MirelundCore/Coding/Json.h"

#include <array>
#include <cmath>
#include <limits>

namespace mirelund {
namespace {

// "lastTick" and "continuous" make "lastTick.continuous"; an index joins without a dot ("breaks[2]").
std::string joinPath(std::string_view outer, const std::string& inner) {
    std::string path(outer);
    if (!inner.empty() && inner.front() != '[') path += '.';
    return path + inner;
}

// The path of the first number in `json` that is not finite, in writing order.
std::optional<std::string> nonFinitePath(const Json& json) {
    if (json.is_number_float()) {
        if (std::isfinite(json.get<double>())) return std::nullopt;
        return std::string();
    }
    if (json.is_object()) {
        for (auto field = json.begin(); field != json.end(); ++field)
            if (auto inner = nonFinitePath(field.value())) return joinPath(field.key(), *inner);
    } else if (json.is_array()) {
        for (std::size_t index = 0; index < json.size(); ++index)
            if (auto inner = nonFinitePath(json[index])) return joinPath("[" + std::to_string(index) + "]", *inner);
    }
    return std::nullopt;
}

// Why `text` is refused before it is parsed, if it is. Brackets, braces and commas inside strings do not count.
// The text need not be JSON: up to its first fault the parser sees the same strings and punctuation, and it
// stops there, so it never nests deeper or gathers more keys than counted here.
std::optional<std::string> costlyShape(std::string_view text) {
    // For each open container, by depth: whether it is an object, and the commas seen directly inside it.
    std::array<bool, kMaxJsonNesting + 1> isObject{};
    std::array<std::size_t, kMaxJsonNesting + 1> commas{};
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString) {
            if (character == '\\') ++index;
            else if (character == '"') inString = false;
        } else if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            if (depth == kMaxJsonNesting) return "JSON nested too deeply";
            ++depth;
            isObject[depth] = character == '{';
            commas[depth] = 0;
        } else if (character == ']' || character == '}') {
            if (depth > 0) --depth;
        } else if (character == ',' && isObject[depth]) {
            if (++commas[depth] >= kMaxJsonObjectKeys) return "JSON object with too many keys";
        }
    }
    return std::nullopt;
}

} // namespace

std::string DecodeError::describe() const {
    if (path.empty()) return problem;
    return problem + " at " + path;
}

DecodeError DecodeError::within(std::string_view key) const { return DecodeError{problem, joinPath(key, path)}; }

std::string EncodeError::describe() const {
    if (path.empty()) return "non-finite number";
    return "non-finite number at " + path;
}

DecodeError decodeProblem(std::string problem) { return DecodeError{std::move(problem), {}}; }

// Built out of line and without temporaries: GCC 12 inlines a chain of string concatenations into the
// decoders and then warns, wrongly, of an overflowing copy in optimised builds.
std::string indexKey(std::size_t index) {
    std::string key = "[";
    key += std::to_string(index);
    key += ']';
    return key;
}

Decoded<bool> JsonCodec<bool>::decode(const Json& json) {
    if (!json.is_boolean()) return std::unexpected(decodeProblem("expected boolean"));
    return json.get<bool>();
}

Decoded<std::int64_t> JsonCodec<std::int64_t>::decode(const Json& json) {
    if (json.is_number_integer() && !json.is_number_unsigned()) return json.get<std::int64_t>();
    if (json.is_number_unsigned()) {
        auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value);
    } else if (json.is_number_float()) {
        // 2^63 is exactly representable; every integral double below it and at or above -2^63 fits.
        constexpr double kLimit = 9'223'372'036'854'775'808.0;
        double value = json.get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && value >= -kLimit && value < kLimit)
            return static_cast<std::int64_t>(value);
    }
    return std::unexpected(decodeProblem("expected integer"));
}

Decoded<int> JsonCodec<int>::decode(const Json& json) {
    auto value = JsonCodec<std::int64_t>::decode(json);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::unexpected(decodeProblem("expected integer"));
    return static_cast<int>(*value);
}

Decoded<std::uint32_t> JsonCodec<std::uint32_t>::decode(const Json& json) {
    auto value = JsonCodec<std::int64_t>::decode(json);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(decodeProblem("expected unsigned 32-bit integer"));
    return static_cast<std::uint32_t>(*value);
}

Json JsonCodec<double>::encode(double value) {
    // Integral values within the exact range of a double are written as integers, as the platform's encoder
    // does; every other value is written with the shortest digits that read back to the same double.
    constexpr double kExactLimit = 9'007'199'254'740'992.0; // 2^53
    const bool negativeZero = value == 0.0 && std::signbit(value);
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kExactLimit && !negativeZero)
        return static_cast<std::int64_t>(value);
    return value;
}

Decoded<double> JsonCodec<double>::decode(const Json& json) {
    if (!json.is_number()) return std::unexpected(decodeProblem("expected number"));
    return json.get<double>();
}

Decoded<std::string> JsonCodec<std::string>::decode(const Json& json) {
    if (!json.is_string()) return std::unexpected(decodeProblem("expected string"));
    return json.get<std::string>();
}

Decoded<Date> JsonCodec<Date>::decode(const Json& json) {
    auto seconds = JsonCodec<double>::decode(json);
    if (!seconds) return std::unexpected(std::move(seconds.error()));
    return Date{*seconds};
}

Decoded<Uuid> JsonCodec<Uuid>::decode(const Json& json) {
    if (!json.is_string()) return std::unexpected(decodeProblem("expected string"));
    auto uuid = Uuid::parse(json.get_ref<const std::string&>());
    if (!uuid) return std::unexpected(decodeProblem("expected UUID"));
    return *uuid;
}

ObjectReader::ObjectReader(const Json& json) : json_(json) {
    if (!json_.is_object()) fail(decodeProblem("expected object"));
}

void ObjectReader::fail(DecodeError error) {
    if (!error_) error_ = std::move(error);
}

const Json* ObjectReader::present(std::string_view key) const {
    if (!json_.is_object()) return nullptr;
    auto found = json_.find(key);
    if (found == json_.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string writeJsonText(const Json& json, JsonStyle style) {
    const int indent = style.layout == Layout::pretty ? 2 : -1;
    if (style.keys == KeyOrder::sorted)
        return nlohmann::json(json).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Encoded<std::string> writeFiniteJsonText(const Json& json, JsonStyle style) {
    if (auto path = nonFinitePath(json)) return std::unexpected(EncodeError{std::move(*path)});
    return writeJsonText(json, style);
}

Decoded<Json> parseJsonText(std::string_view text) {
    if (auto problem = costlyShape(text)) return std::unexpected(decodeProblem(std::move(*problem)));
    try {
        return Json::parse(text);
    } catch (const Json::out_of_range&) {
        // Said apart from malformed text, so that a caller can answer a number no double holds as the number's
        // own fault.
        return std::unexpected(decodeProblem(std::string(kNumberOutOfRange)));
    } catch (const Json::exception&) { return std::unexpected(decodeProblem("malformed JSON")); }
}

} // namespace mirelund
