#pragma once

// The messages a page sends its host, one JSON object each, read before anything acts on them:
//
//     {"type":"press","id":I}   {"type":"text","id":I,"value":S}   {"type":"focus","id":I}
//     {"type":"key","key":"return"|"escape"[,"focus":I]}   {"type":"choose","id":I,"tag":S}
//     {"type":"step","id":I,"steps":N}
//     {"type":"minutes","id":I,"minutes":N}   {"type":"size","id":I,"width":W,"height":H}
//     {"type":"drag","id":I,"phase":"changed"|"ended","start":[X,Y],"location":[X,Y]}
//     {"type":"environment","dark":B,"reduceMotion":B,"active":B[,"width":W,"height":H]}
//
// Anything else — another type, a missing or mistyped field, a number out of range, an identity or text longer
// than `kMaxPageText` — is refused with the reason, and the page gets nothing done.

#include "Platform/Ui/ViewHost.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform::ui::web {

inline constexpr std::size_t kMaxPageText = 16 * 1024;
// The largest width or height a page may report of its scene's content, in pixels: past any screen's.
inline constexpr double kMaxContentExtent = 16 * 1024;

struct PageEvent {
    enum class Kind { press, text, focus, key, choose, step, minutes, size, dragChanged, dragEnded, environment };
    Kind kind = Kind::press;
    std::string identity; // for a key, the control the page has focused, if any
    std::string text;     // a text field's value, or the tag chosen
    Key key = Key::returnKey;
    int steps = 0;
    int minutes = 0;
    Size size;
    DragValue drag;
    // Of `environment`: the person's colour scheme and Reduce Motion, whether the window has the focus, and the
    // size of the scene's content, when the page gives it.
    bool dark = false;
    bool reduceMotion = false;
    bool active = true;
    std::optional<Size> content;
};

[[nodiscard]] std::expected<PageEvent, std::string> parsePageEvent(std::string_view message);

} // namespace mirelund::platform::ui::web
