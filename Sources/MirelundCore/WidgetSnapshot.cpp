/*
 * Converts the snapshot, with its session and windows, to JSON and back. The two nested records
 * are strict and need every one of their fields, while the snapshot around them reads each field
 * leniently. A fault inside a nested record therefore costs that one field and stops there, and
 * the rest of the snapshot still reaches the widget.
 */
#include "MirelundCore/WidgetSnapshot.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {

Json JsonCodec<WidgetSnapshot::Session>::encode(const WidgetSnapshot::Session& session) {
    return ObjectWriter()
        .field("names", session.names)
        .field("lists", session.lists)
        .field("startedAt", session.startedAt)
        .field("endsAt", session.endsAt)
        .done();
}

// Strict on purpose of the caller: a session without `endsAt` fails here, and the snapshot's
// lenient read turns that failure into no session.
Decoded<WidgetSnapshot::Session> JsonCodec<WidgetSnapshot::Session>::decode(const Json& json) {
    ObjectReader reader(json);
    WidgetSnapshot::Session session{
        .names = reader.required<std::vector<std::string>>("names"),
        .lists = reader.required<std::vector<WidgetList>>("lists"),
        .startedAt = reader.required<Date>("startedAt"),
        .endsAt = reader.required<Date>("endsAt"),
    };
    return reader.finish(std::move(session));
}

Json JsonCodec<WidgetSnapshot::Window>::encode(const WidgetSnapshot::Window& window) {
    return ObjectWriter()
        .field("names", window.names)
        .field("startsAt", window.startsAt)
        .field("endsAt", window.endsAt)
        .done();
}

Decoded<WidgetSnapshot::Window> JsonCodec<WidgetSnapshot::Window>::decode(const Json& json) {
    ObjectReader reader(json);
    WidgetSnapshot::Window window{
        .names = reader.required<std::vector<std::string>>("names"),
        .startsAt = reader.required<Date>("startsAt"),
        .endsAt = reader.required<Date>("endsAt"),
    };
    return reader.finish(std::move(window));
}

Json JsonCodec<WidgetSnapshot>::encode(const WidgetSnapshot& snapshot) {
    return ObjectWriter()
        .field("setup", snapshot.setup)
        .field("session", snapshot.session)
        .field("windows", snapshot.windows)
        .field("refusal", snapshot.refusal)
        .done();
}

// With a sound `setup` and a `session` that lacks `startedAt`, the result keeps the setup and has
// no session. `windows` is read as one field and is no optional in the record, so an absent result
// is replaced by an empty vector.
Decoded<WidgetSnapshot> JsonCodec<WidgetSnapshot>::decode(const Json& json) {
    ObjectReader reader(json);
    WidgetSnapshot snapshot{
        .setup = reader.lenient<WidgetSetup>("setup"),
        .session = reader.lenient<WidgetSnapshot::Session>("session"),
        .windows = reader.lenient<std::vector<WidgetSnapshot::Window>>("windows").value_or(
            std::vector<WidgetSnapshot::Window>{}),
        .refusal = reader.lenient<std::string>("refusal"),
    };
    return reader.finish(std::move(snapshot));
}

} // namespace mirelund
