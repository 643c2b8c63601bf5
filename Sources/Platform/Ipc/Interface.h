#pragma once

#include <span>
#include <string_view>

namespace mirelund::platform {

// What a message carries to the service.
enum class Argument { none, data };
// What comes back: nothing (the message is one-way), one optional data blob, or an optional blob and an
// optional error.
enum class Answer { none, data, dataAndError };

// One message of an interface, named by its selector text.
struct Method {
    std::string_view selector;
    Argument argument = Argument::none;
    Answer answer = Answer::none;

    constexpr bool operator==(const Method&) const = default;
};

// The messages one side may send and the other serves. Both sides build their connection from the same
// declaration; a listener closes a connection whose peer sends a message outside it or of another shape.
struct Interface {
    std::string_view name;
    std::span<const Method> methods;

    [[nodiscard]] constexpr const Method* find(std::string_view selector) const {
        for (const auto& method : methods) {
            if (method.selector == selector) return &method;
        }
        return nullptr;
    }
};

} // namespace mirelund::platform
