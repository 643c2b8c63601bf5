#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Uuid.h"

#include <string>
#include <string_view>

namespace mirelund {

// A schedule's label for one of the user's block lists: the list's identifier and the name it had when the
// schedule was saved. The daemon never sees the lists themselves, only these labels.
//
// `make` keeps at most the first `maxNameLength` characters of the name. Decoding keeps the name whole, so a
// reference read from JSON may be longer until a schedule's validation cuts it.
struct BlocklistRef {
    static constexpr std::size_t maxNameLength = 64;

    Uuid id;
    std::string name;

    [[nodiscard]] static BlocklistRef make(const Uuid& id, std::string_view name);

    bool operator==(const BlocklistRef&) const = default;
};

MIRELUND_JSON_CODEC(BlocklistRef);

} // namespace mirelund
