/*
 * Turns the widget's lists and setups into JSON objects and back, with the same key names in both
 * directions. A setup's `lists` and `breaks` go through the codecs of their own types, so a change
 * to a list's keys also changes what a stored setup looks like. Renaming a key on one side alone
 * would make records already written unreadable.
 */
#include "MirelundCore/WidgetSetup.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {

Json JsonCodec<WidgetList>::encode(const WidgetList& list) {
    return ObjectWriter()
        .field("id", list.id)
        .field("name", list.name)
        .field("symbol", list.symbol)
        .field("tint", list.tint)
        .done();
}

Decoded<WidgetList> JsonCodec<WidgetList>::decode(const Json& json) {
    ObjectReader reader(json);
    WidgetList list{
        .id = reader.required<Uuid>("id"),
        .name = reader.required<std::string>("name"),
        .symbol = reader.required<std::string>("symbol"),
        .tint = reader.required<std::string>("tint"),
    };
    return reader.finish(std::move(list));
}

Json JsonCodec<WidgetSetup>::encode(const WidgetSetup& setup) {
    return ObjectWriter()
        .field("lists", setup.lists)
        .field("duration", setup.duration)
        .field("breaks", setup.breaks)
        .field("digest", setup.digest)
        .done();
}

// Only `breaks` may be left out, and the setup then has no breaks; a setup without a `digest`
// fails as a whole.
Decoded<WidgetSetup> JsonCodec<WidgetSetup>::decode(const Json& json) {
    ObjectReader reader(json);
    WidgetSetup setup{
        .lists = reader.required<std::vector<WidgetList>>("lists"),
        .duration = reader.required<double>("duration"),
        .breaks = reader.optional<BreakPattern>("breaks"),
        .digest = reader.required<std::string>("digest"),
    };
    return reader.finish(std::move(setup));
}

} // namespace mirelund
