/*
 * Hands out references to function-local statics, so a caller can keep one without copying the
 * font. All four take the body style and replace its size, and two set a weight as well.
 */
#include "DesignSystem/WindowFont.h"

namespace mirelund::design {

using platform::ui::Font;
using platform::ui::FontWeight;
using platform::ui::TextStyle;

const Font& WindowFont::windowText() {
    static const Font font{TextStyle::body, 15};
    return font;
}

const Font& WindowFont::windowTitle() {
    static const Font font{TextStyle::body, 18, FontWeight::semibold};
    return font;
}

const Font& WindowFont::windowEmphasis() {
    static const Font font{TextStyle::body, 15, FontWeight::semibold};
    return font;
}

const Font& WindowFont::windowNote() {
    static const Font font{TextStyle::body, 13};
    return font;
}

} // namespace mirelund::design
