#pragma once

// The declaration of a shared value: its key, its stored type, its default and how it is stored, written once
// and used by every holder (see Shared.h).
//
//     inline const PreferenceKey<double> selectedDuration{"selectedDuration", 1800.0};
//     inline const PreferenceKey<std::optional<bool>> tourDue{"tourDue", std::nullopt};
//     inline const MemoryKey<Section> section{"section", Section::now};
//
// A PreferenceKey's value lives in the preferences domain under its key. The default codec stores a value as
// its JSON form (JsonCodec) and an absent optional as no key at all; a value stored with another JSON type, or
// one the codec refuses, reads as the default. A key whose stored form is not the value's own JSON form (a
// record kept as one text, say) names its own `encode` and `decode`. A MemoryKey's value lives in the process
// only and starts at its default in every process.

#include "MirelundCore/Coding/Json.h"

#include <optional>
#include <string_view>

namespace mirelund::platform {

template <class Value>
struct PreferenceCodec {
    static std::optional<Json> encode(const Value& value) { return JsonCodec<Value>::encode(value); }
    static std::optional<Value> decode(const Json& json) {
        auto decoded = JsonCodec<Value>::decode(json);
        if (!decoded) return std::nullopt;
        return std::move(*decoded);
    }
};

template <class T>
struct PreferenceCodec<std::optional<T>> {
    static std::optional<Json> encode(const std::optional<T>& value) {
        if (!value) return std::nullopt;
        return JsonCodec<T>::encode(*value);
    }
    static std::optional<std::optional<T>> decode(const Json& json) {
        auto decoded = JsonCodec<T>::decode(json);
        if (!decoded) return std::nullopt;
        return std::optional<T>(std::move(*decoded));
    }
};

template <class Value>
struct PreferenceKey {
    using Encode = std::optional<Json> (*)(const Value&); // nothing: remove the key
    using Decode = std::optional<Value> (*)(const Json&); // nothing: read the default

    std::string_view name;
    Value defaultValue;
    Encode encode = &PreferenceCodec<Value>::encode;
    Decode decode = &PreferenceCodec<Value>::decode;
};

template <class Value>
struct MemoryKey {
    std::string_view name;
    Value defaultValue;
};

} // namespace mirelund::platform
