/*
 * Holds the time rule and the JSON form of a widget press, whose three parts, armed, notice and
 * wake, may each be absent. The queries pass a part through liveAt, which hides it once its own
 * deadline has come, while the codecs write and read whatever is stored without looking at the
 * time. The codec for the whole press relies on the codecs of its parts.
 */
#include "MirelundCore/WidgetPress.h"

#include "MirelundCore/Coding/Json.h"

namespace mirelund {
namespace {

// The deadline itself is already too late: with `until` at 100, a `now` of 99 gives the element
// and 100 gives nothing. An expired element is only withheld, not cleared, so it stays in the
// press and is still encoded.
template <class Element>
std::optional<Element> liveAt(const std::optional<Element>& element, Date now) {
    if (element && now < element->until) return element;
    return std::nullopt;
}

} // namespace

// Only `until` is compared, so a `now` earlier than `at` still gives the armed part.
std::optional<WidgetPress::Armed> WidgetPress::armedAt(Date now) const { return liveAt(armed, now); }

std::optional<WidgetPress::Notice> WidgetPress::noticeAt(Date now) const { return liveAt(notice, now); }

// Neither token nor armID is checked against the armed part here; a wake can still be live when
// armedAt gives nothing.
std::optional<WidgetPress::Wake> WidgetPress::wakeAt(Date now) const { return liveAt(wake, now); }

Json JsonCodec<WidgetPress::Armed>::encode(const WidgetPress::Armed& armed) {
    return ObjectWriter()
        .field("id", armed.id)
        .field("setup", armed.setup)
        .field("at", armed.at)
        .field("until", armed.until)
        .done();
}

Decoded<WidgetPress::Armed> JsonCodec<WidgetPress::Armed>::decode(const Json& json) {
    ObjectReader reader(json);
    WidgetPress::Armed armed{
        .id = reader.required<Uuid>("id"),
        .setup = reader.required<WidgetSetup>("setup"),
        .at = reader.required<Date>("at"),
        .until = reader.required<Date>("until"),
    };
    return reader.finish(std::move(armed));
}

Json JsonCodec<WidgetPress::Notice>::encode(const WidgetPress::Notice& notice) {
    return ObjectWriter().field("text", notice.text).field("until", notice.until).done();
}

Decoded<WidgetPress::Notice> JsonCodec<WidgetPress::Notice>::decode(const Json& json) {
    ObjectReader reader(json);
    WidgetPress::Notice notice{
        .text = reader.required<std::string>("text"),
        .until = reader.required<Date>("until"),
    };
    return reader.finish(std::move(notice));
}

Json JsonCodec<WidgetPress::Wake>::encode(const WidgetPress::Wake& wake) {
    return ObjectWriter().field("token", wake.token).field("armID", wake.armID).field("until", wake.until).done();
}

Decoded<WidgetPress::Wake> JsonCodec<WidgetPress::Wake>::decode(const Json& json) {
    ObjectReader reader(json);
    WidgetPress::Wake wake{
        .token = reader.required<std::string>("token"),
        .armID = reader.required<Uuid>("armID"),
        .until = reader.required<Date>("until"),
    };
    return reader.finish(std::move(wake));
}

Json JsonCodec<WidgetPress>::encode(const WidgetPress& press) {
    return ObjectWriter().field("armed", press.armed).field("notice", press.notice).field("wake", press.wake).done();
}

Decoded<WidgetPress> JsonCodec<WidgetPress>::decode(const Json& json) {
    ObjectReader reader(json);
    // The parts are read leniently, unlike the fields inside them, which are required.
    WidgetPress press{
        .armed = reader.lenient<WidgetPress::Armed>("armed"),
        .notice = reader.lenient<WidgetPress::Notice>("notice"),
        .wake = reader.lenient<WidgetPress::Wake>("wake"),
    };
    return reader.finish(std::move(press));
}

} // namespace mirelund
