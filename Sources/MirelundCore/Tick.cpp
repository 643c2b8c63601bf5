/*
 * A clock reading is written to and read from a JSON object under the same four keys; three are
 * required on reading, while bootID falls back to empty text, which Tick already uses for an
 * identifier that could not be read.
 */
#include "MirelundCore/Tick.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {

Json JsonCodec<Tick>::encode(const Tick& tick) {
    return ObjectWriter()
        .field("wallClock", tick.wallClock)
        .field("bootTime", tick.bootTime)
        .field("continuous", tick.continuous)
        .field("bootID", tick.bootID)
        .done();
}

Decoded<Tick> JsonCodec<Tick>::decode(const Json& json) {
    ObjectReader reader(json);
    Tick tick{
        .wallClock = reader.required<Date>("wallClock"),
        .bootTime = reader.required<Date>("bootTime"),
        .continuous = reader.required<double>("continuous"),
        .bootID = reader.optional<std::string>("bootID", {}),
    };
    return reader.finish(std::move(tick));
}

} // namespace mirelund
