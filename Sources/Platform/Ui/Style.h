#pragma once

// How things are painted and how text is set: colours (named design colours, system colours or literal RGBA),
// gradients, the hierarchical foreground levels, and fonts. Values only; the renderer maps names to tokens.

#include "Platform/Ui/Geometry.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirelund::platform::ui {

// A colour: a literal sRGB value, or a name the renderer resolves for the colour scheme ("blue", "accent",
// "separator", or a design-system token). `opacity` multiplies either.
struct Color {
    std::string name;                    // empty for a literal colour
    double red = 0, green = 0, blue = 0; // literal sRGB, 0...1
    double opacity = 1;

    [[nodiscard]] static Color named(std::string name) { return Color{std::move(name)}; }
    [[nodiscard]] static Color rgb(double r, double g, double b, double a = 1) { return Color{{}, r, g, b, a}; }
    [[nodiscard]] static Color clear() { return rgb(0, 0, 0, 0); }
    [[nodiscard]] Color withOpacity(double value) const {
        Color c = *this;
        c.opacity *= value;
        return c;
    }
    bool operator==(const Color&) const = default;
};

struct GradientStop {
    Color color;
    double location = 0;
    bool operator==(const GradientStop&) const = default;
};

struct LinearGradient {
    std::vector<GradientStop> stops;
    UnitPoint startPoint{0.5, 0};
    UnitPoint endPoint{0.5, 1};
    bool operator==(const LinearGradient&) const = default;
};

// The foreground levels that follow the colour scheme, and the environment's tint.
enum class HierarchicalStyle { primary, secondary, tertiary, quaternary, tint };

// What fills a shape, colours text or paints a background.
using ShapeStyle = std::variant<Color, LinearGradient, HierarchicalStyle>;

enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2
};
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { standard, rounded, monospaced, serif };

// A text style with its optional overrides; `size` replaces the style's size when given.
struct Font {
    TextStyle style = TextStyle::body;
    std::optional<double> size;
    std::optional<FontWeight> weight;
    FontDesign design = FontDesign::standard;
    bool monospacedDigit = false;
    bool italic = false;

    [[nodiscard]] static Font system(double size, FontWeight weight = FontWeight::regular,
                                     FontDesign design = FontDesign::standard) {
        return Font{TextStyle::body, size, weight, design};
    }
    bool operator==(const Font&) const = default;
};

enum class TextAlignment { leading, center, trailing };
enum class TruncationMode { head, middle, tail };

} // namespace mirelund::platform::ui
