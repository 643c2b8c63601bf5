/*
 * Fills in the colours of the tour drawings for one colour scheme, once, when the palette is made.
 */
#include "DesignSystem/TourPalette.h"

namespace mirelund::design {

using platform::ui::Color;

namespace {

// Components as n/255, in sRGB.
Color rgb255(int r, int g, int b, double opacity = 1) { return Color::rgb(r / 255.0, g / 255.0, b / 255.0, opacity); }

} // namespace

// The colours in the initialiser list are the same in both schemes. The two branches below assign
// the same set of members, so a colour added to one needs a value in the other.
TourPalette::TourPalette(platform::ui::ColorScheme colorScheme)
    : appTints{rgb255(79, 159, 216), rgb255(142, 108, 201), rgb255(217, 130, 74)}, appIcon(rgb255(99, 124, 45)),
      appIconMark(Color::named("white")), onAccent(Color::named("white")) {
    if (colorScheme == platform::ui::ColorScheme::dark) {
        ground = rgb255(32, 32, 36);
        bar = rgb255(60, 60, 66, 0.9);
        notch = rgb255(0, 0, 0);
        panel = rgb255(47, 47, 52);
        box = rgb255(56, 56, 62);
        // Translucent white here and translucent black in the light scheme, so an outline stands
        // out from whichever fill lies under it.
        stroke = rgb255(255, 255, 255, 0.12);
        block = rgb255(74, 74, 82);
        strong = rgb255(112, 112, 121);
        line = rgb255(62, 62, 69);
        note = rgb255(58, 58, 64);
        ink = rgb255(245, 245, 247);
        muted = rgb255(152, 152, 157);
        moss = rgb255(92, 153, 61);
        // Near black, because this scheme's moss is the lighter of the two; the darker moss of the
        // light scheme carries white.
        onMoss = Color::rgb(0.07, 0.07, 0.07);
    } else {
        ground = rgb255(233, 235, 239);
        bar = rgb255(255, 255, 255, 0.85);
        notch = rgb255(17, 18, 20);
        panel = rgb255(255, 255, 255);
        box = rgb255(242, 243, 245);
        stroke = rgb255(0, 0, 0, 0.14);
        block = rgb255(211, 214, 220);
        strong = rgb255(169, 174, 183);
        line = rgb255(225, 227, 231);
        note = rgb255(255, 255, 255);
        ink = rgb255(29, 29, 31);
        muted = rgb255(110, 110, 115);
        moss = rgb255(75, 122, 51);
        onMoss = Color::named("white");
    }
}

} // namespace mirelund::design
