#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace mirelund {

// Hashes owned text and views alike, so a set or map of text can be searched with a view (a part of a longer
// name) without building a string. Deliberately not noexcept: the standard library then keeps each text's hash
// beside it, so a lookup that walks a bucket compares stored hashes instead of hashing every text it passes.
struct TextHash {
    using is_transparent = void;
    [[nodiscard]] std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Compares owned text and views alike.
struct TextEqual {
    using is_transparent = void;
    [[nodiscard]] bool operator()(std::string_view left, std::string_view right) const noexcept {
        return left == right;
    }
};

using TextSet = std::unordered_set<std::string, TextHash, TextEqual>;

template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, TextEqual>;

} // namespace mirelund
