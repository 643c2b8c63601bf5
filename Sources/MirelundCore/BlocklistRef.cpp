#include "MirelundCore/BlocklistRef.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Text/Unicode.h"

namespace mirelund {

BlocklistRef BlocklistRef::make(const Uuid& id, std::string_view name) {
    return BlocklistRef{id, graphemePrefix(name, maxNameLength)};
}

Json JsonCodec<BlocklistRef>::encode(const BlocklistRef& ref) {
    return ObjectWriter().field("id", ref.id).field("name", ref.name).done();
}

Decoded<BlocklistRef> JsonCodec<BlocklistRef>::decode(const Json& json) {
    ObjectReader reader(json);
    BlocklistRef ref{.id = reader.required<Uuid>("id"), .name = reader.required<std::string>("name")};
    return reader.finish(std::move(ref));
}

} // namespace mirelund
