/*
 * Turns one JSON text from a page into a PageEvent, or into a reason for refusing it. Small
 * helpers each fetch one field, check its type and limits, and return either the value or an error
 * that names the key. parsePageEvent reads the type first, uses it to choose which fields to ask
 * for, and passes on the first error it meets. An event is returned only after the fields its type
 * needs have passed, so a caller gets no half-read one. Nothing is kept between calls.
 */
#include "Platform/UiWeb/PageInput.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace mirelund::platform::ui::web {
namespace {

using Json = nlohmann::json;

// The limit counts bytes, not characters, and a text of exactly kMaxPageText bytes still passes.
// An empty string passes too.
std::expected<std::string, std::string> string(const Json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_string())
        return std::unexpected(std::string("expected a string at ") + key);
    auto value = found->get<std::string>();
    if (value.size() > kMaxPageText) return std::unexpected(std::string("too long at ") + key);
    return value;
}

// Both bounds are inclusive. A number written as a string, such as "5", is refused rather than
// converted.
std::expected<double, std::string> number(const Json& message, const char* key, double minimum, double maximum) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_number())
        return std::unexpected(std::string("expected a number at ") + key);
    const double value = found->get<double>();
    // The finite test is needed beside the bounds because NaN compares false with both of them.
    if (!std::isfinite(value) || value < minimum || value > maximum) {
        return std::unexpected(std::string("out of range at ") + key);
    }
    return value;
}

std::expected<Point, std::string> point(const Json& message, const char* key) {
    auto found = message.find(key);
    // The order matters: the size is known to be two before either element is indexed, since
    // indexing a constant JSON array past its end is undefined.
    if (found == message.end() || !found->is_array() || found->size() != 2 || !(*found)[0].is_number() ||
        !(*found)[1].is_number()) {
        return std::unexpected(std::string("expected a point at ") + key);
    }
    const Point p{(*found)[0].get<double>(), (*found)[1].get<double>()};
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 1e6 || std::abs(p.y) > 1e6) {
        return std::unexpected(std::string("out of range at ") + key);
    }
    return p;
}

// Only true and false pass; 0, 1 and "true" are refused.
std::expected<bool, std::string> boolean(const Json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_boolean())
        return std::unexpected(std::string("expected a Boolean at ") + key);
    return found->get<bool>();
}

} // namespace

std::expected<PageEvent, std::string> parsePageEvent(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // turns into an ordinary refusal.
    const Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::unexpected("not a JSON object");
    auto type = string(message, "type");
    if (!type) return std::unexpected(type.error());
    PageEvent event;
    if (*type == "key") {
        auto key = string(message, "key");
        if (!key) return std::unexpected(key.error());
        if (*key == "return") event.key = Key::returnKey;
        else if (*key == "escape") event.key = Key::escape;
        else return std::unexpected("unknown key");
        // The focus may be left out, which leaves the identity empty, but one that is present with
        // the wrong type refuses the whole message.
        if (message.contains("focus")) {
            auto focus = string(message, "focus");
            if (!focus) return std::unexpected(focus.error());
            event.identity = std::move(*focus);
        }
        event.kind = PageEvent::Kind::key;
        return event;
    }
    if (*type == "environment") {
        auto dark = boolean(message, "dark");
        if (!dark) return std::unexpected(dark.error());
        auto reduceMotion = boolean(message, "reduceMotion");
        if (!reduceMotion) return std::unexpected(reduceMotion.error());
        auto active = boolean(message, "active");
        if (!active) return std::unexpected(active.error());
        // Either extent makes both required: a width of 800 with no height is refused, while
        // leaving out both leaves the content unset.
        if (message.contains("width") || message.contains("height")) {
            auto width = number(message, "width", 0, kMaxContentExtent);
            if (!width) return std::unexpected(width.error());
            auto height = number(message, "height", 0, kMaxContentExtent);
            if (!height) return std::unexpected(height.error());
            event.content = Size{*width, *height};
        }
        event.kind = PageEvent::Kind::environment;
        event.dark = *dark;
        event.reduceMotion = *reduceMotion;
        event.active = *active;
        return event;
    }
    // The types handled above return before this point because they carry no id. The rest need
    // one, so an unknown type without an id is refused for the id, not for its type.
    auto identity = string(message, "id");
    if (!identity) return std::unexpected(identity.error());
    event.identity = std::move(*identity);
    if (*type == "press" || *type == "focus") {
        event.kind = *type == "press" ? PageEvent::Kind::press : PageEvent::Kind::focus;
    } else if (*type == "text" || *type == "choose") {
        auto value = string(message, *type == "text" ? "value" : "tag");
        if (!value) return std::unexpected(value.error());
        event.kind = *type == "text" ? PageEvent::Kind::text : PageEvent::Kind::choose;
        event.text = std::move(*value);
    } else if (*type == "step") {
        // Fractions are accepted and the cast below drops them toward zero: 2.7 becomes 2 and -2.7
        // becomes -2. The bounds also keep the value within what an int can hold.
        auto steps = number(message, "steps", -1000, 1000);
        if (!steps) return std::unexpected(steps.error());
        event.kind = PageEvent::Kind::step;
        event.steps = static_cast<int>(*steps);
    } else if (*type == "minutes") {
        // The upper bound is the minutes in a week, 10080, itself allowed.
        auto minutes = number(message, "minutes", 0, 7 * 24 * 60);
        if (!minutes) return std::unexpected(minutes.error());
        event.kind = PageEvent::Kind::minutes;
        event.minutes = static_cast<int>(*minutes);
    } else if (*type == "size") {
        auto width = number(message, "width", 0, 1e5);
        if (!width) return std::unexpected(width.error());
        auto height = number(message, "height", 0, 1e5);
        if (!height) return std::unexpected(height.error());
        event.kind = PageEvent::Kind::size;
        event.size = {*width, *height};
    } else if (*type == "drag") {
        auto phase = string(message, "phase");
        if (!phase) return std::unexpected(phase.error());
        if (*phase != "changed" && *phase != "ended") return std::unexpected("unknown drag phase");
        auto start = point(message, "start");
        if (!start) return std::unexpected(start.error());
        auto location = point(message, "location");
        if (!location) return std::unexpected(location.error());
        event.kind = *phase == "changed" ? PageEvent::Kind::dragChanged : PageEvent::Kind::dragEnded;
        // The last part is the movement since the start, worked out here rather than taken from
        // the page: from [10,20] to [15,18] it is 5 and -2.
        event.drag = {*start, *location, {location->x - start->x, location->y - start->y}};
    } else {
        return std::unexpected("unknown type");
    }
    return event;
}

} // namespace mirelund::platform::ui::web
