#pragma once

// The face of a block list: a system symbol drawn on a tint. Every list has one: the face the user chose, or
// else the starter face of its name, or else a face derived from its identifier, so a list shows the same face
// everywhere and across launches with nothing stored. Everything here is a pure function of its inputs and
// of constant tables; nothing fails, an unusable input falls back as each operation says.

#include "AppFeature/Blocklists/ListTint.h"
#include "MirelundCore/Uuid.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

struct ListIdentity {
    std::string symbol;
    ListTint tint = ListTint::blue;

    // One symbol the face picker offers, with the short name the editor says and shows for it.
    struct PickableSymbol {
        std::string_view symbol;
        std::string_view label;

        bool operator==(const PickableSymbol&) const = default;
    };

    // The face shown where a face is needed and no list is known.
    [[nodiscard]] static ListIdentity unnamed();
    // Starter key (a trimmed, lower-cased list name) to face; seven entries, built once.
    [[nodiscard]] static const std::map<std::string, ListIdentity, std::less<>>& starters();
    static const std::array<std::string_view, 8> derivedSymbols;
    // The 26 symbols of the face picker: the seven starter symbols first, the derived ones last.
    static const std::array<PickableSymbol, 26> pickableSymbols;

    // The starter face of a name, looked up with spaces and tabs trimmed and the name lower-cased.
    [[nodiscard]] static std::optional<ListIdentity> starter(std::string_view name);
    // Symbol from the low three bits of the identifier's first byte, tint from those of its second.
    [[nodiscard]] static ListIdentity derived(const Uuid& id);
    // Whether a symbol of that name can be drawn.
    [[nodiscard]] static bool symbolExists(std::string_view symbol);

    bool operator==(const ListIdentity&) const = default;
};

} // namespace mirelund::app
