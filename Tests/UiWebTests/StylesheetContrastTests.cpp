// The stylesheet's colours read for every person: each pair of a foreground token and the background it sits on
// meets WCAG's contrast ratio (4.5:1 for text, 3:1 for a control's edge; 7:1 and 4.5:1 when the person asks
// for more contrast), in light and in dark. The tokens are read from the stylesheet's own text, so a later edit
// that breaks a pair fails here.
#include "Platform/Ui/Environment.h"
#include "Platform/UiHtml/HtmlRenderer.h"
#include "Platform/UiHtml/Stylesheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>

namespace mirelund::platform::ui::html {
namespace {

struct ContrastRgba {
    double r = 0, g = 0, b = 0, a = 1; // 0...1, sRGB
};

// `top` painted over the opaque `under`.
ContrastRgba compositeOver(ContrastRgba top, ContrastRgba under) {
    auto mix = [&](double t, double u) { return t * top.a + u * (1 - top.a); };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 1};
}

double relativeLuminance(ContrastRgba c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrastRatio(ContrastRgba a, ContrastRgba b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The declarations of one rule block, as written.
using ContrastTokens = std::map<std::string, std::string>;

// The custom properties declared in the block that opens with `selector{`, at or after `from`.
ContrastTokens tokensOfBlock(const std::string& css, const std::string& selector, std::size_t from = 0) {
    const auto open = css.find(selector + "{", from);
    EXPECT_NE(open, std::string::npos) << selector;
    if (open == std::string::npos) return {};
    const auto start = open + selector.size() + 1;
    const std::string body = css.substr(start, css.find('}', start) - start);
    ContrastTokens tokens;
    static const std::regex declaration(R"((--[A-Za-z0-9_-]+):([^;]+))");
    for (std::sregex_iterator it(body.begin(), body.end(), declaration), end; it != end; ++it)
        tokens[(*it)[1]] = (*it)[2];
    return tokens;
}

enum class ContrastMode { light, dark, lightMore, darkMore };

// The tokens in force in a mode, applied as the cascade does: the dark blocks are more specific than the light
// ones, so a raised light value never reaches the dark scheme unless the dark blocks leave it alone.
ContrastTokens tokensIn(ContrastMode mode) {
    const std::string css(stylesheet());
    const auto more = css.find("@media (prefers-contrast:more){");
    EXPECT_NE(more, std::string::npos);
    ContrastTokens tokens = tokensOfBlock(css, ":root");
    auto apply = [&tokens](const ContrastTokens& layer) {
        for (const auto& [name, value] : layer) tokens[name] = value;
    };
    const bool dark = mode == ContrastMode::dark || mode == ContrastMode::darkMore;
    const bool raised = mode == ContrastMode::lightMore || mode == ContrastMode::darkMore;
    if (raised) apply(tokensOfBlock(css, ":root", more));
    if (dark) apply(tokensOfBlock(css, ":root[data-scheme=dark]"));
    if (dark && raised) apply(tokensOfBlock(css, ":root[data-scheme=dark]", more));
    return tokens;
}

std::optional<ContrastRgba> parseColour(const std::string& text) {
    std::smatch m;
    static const std::regex hex6("#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})");
    static const std::regex hex3("#([0-9a-f])([0-9a-f])([0-9a-f])");
    static const std::regex rgba(R"(rgba\((\d+),(\d+),(\d+),([0-9.]+)\))");
    auto byte = [](const std::string& digits) { return std::stoi(digits, nullptr, 16) / 255.0; };
    if (std::regex_match(text, m, hex6)) return ContrastRgba{byte(m[1]), byte(m[2]), byte(m[3])};
    if (std::regex_match(text, m, hex3))
        return ContrastRgba{byte(m.str(1) + m.str(1)), byte(m.str(2) + m.str(2)), byte(m.str(3) + m.str(3))};
    if (std::regex_match(text, m, rgba))
        return ContrastRgba{std::stoi(m[1]) / 255.0, std::stoi(m[2]) / 255.0, std::stoi(m[3]) / 255.0, std::stod(m[4])};
    return std::nullopt;
}

// A token's colour, following `var(--other)` references.
std::optional<ContrastRgba> tokenColour(const ContrastTokens& tokens, std::string name) {
    static const std::regex reference(R"(var\((--[A-Za-z0-9_-]+)\))");
    for (int depth = 0; depth < 8; ++depth) {
        const auto found = tokens.find(name);
        if (found == tokens.end()) return std::nullopt;
        std::smatch m;
        if (!std::regex_match(found->second, m, reference)) return parseColour(found->second);
        name = m[1];
    }
    return std::nullopt;
}

// The backgrounds a foreground must read on, as the page composes them.
std::map<std::string, ContrastRgba> backgroundsIn(const ContrastTokens& tokens) {
    const ContrastRgba window = tokenColour(tokens, "--window-background").value();
    const ContrastRgba control = tokenColour(tokens, "--control-background").value();
    ContrastRgba box = tokenColour(tokens, "--label-quaternary").value();
    box.a *= 0.4; // a section box's fill
    ContrastRgba wash = tokenColour(tokens, "--color-accent").value();
    wash.a = 0.15; // a card tinted with the accent
    return {{"window", window},
            {"control", control},
            {"section box", compositeOver(box, window)},
            {"selected row", compositeOver(tokenColour(tokens, "--selection").value(), control)},
            {"accent card", compositeOver(wash, window)}};
}

// The names of the palette's colours that views may set as text or tint: the accent, and each `--color-` of the
// light scheme written as an opaque colour of its own other than black and white (not the separator, not a
// background's alias).
std::set<std::string> paletteNames() {
    std::set<std::string> names{"accent"};
    for (const auto& [token, value] : tokensIn(ContrastMode::light)) {
        if (!token.starts_with("--color-") || !value.starts_with("#")) continue;
        const std::string name = token.substr(8);
        if (name != "white" && name != "black") names.insert(name);
    }
    return names;
}

struct ContrastModeCase {
    const char* name;
    ContrastMode mode;
    double text;  // the least ratio of text
    double edges; // the least ratio of a control's edge
};
constexpr ContrastModeCase kContrastModes[] = {
    {"light", ContrastMode::light, 4.5, 3},
    {"dark", ContrastMode::dark, 4.5, 3},
    {"light, more contrast", ContrastMode::lightMore, 7, 4.5},
    {"dark, more contrast", ContrastMode::darkMore, 7, 4.5},
};

void expectReads(const ContrastTokens& tokens, const std::string& token, const std::string& backdrop,
                 ContrastRgba under, double least) {
    SCOPED_TRACE(token + " on the " + backdrop);
    const auto colour = tokenColour(tokens, token);
    ASSERT_TRUE(colour) << "no colour";
    const double ratio = contrastRatio(compositeOver(*colour, under), under);
    EXPECT_GE(ratio, least);
}

TEST(StylesheetContrast, LabelsReadOnEveryBackground) {
    for (const auto& mode : kContrastModes) {
        SCOPED_TRACE(mode.name);
        const auto tokens = tokensIn(mode.mode);
        for (const auto& [backdrop, under] : backgroundsIn(tokens)) {
            for (const char* label : {"--label-primary", "--label-secondary", "--label-tertiary"})
                expectReads(tokens, label, backdrop, under, mode.text);
        }
    }
}

// Coloured text sits on the window, in a control, in a section box or on a tag washed with its own colour;
// white text sits on the strong shade.
TEST(StylesheetContrast, EveryPaletteColourHasShadesThatRead) {
    const auto names = paletteNames();
    ASSERT_TRUE(names.contains("accent") && names.contains("red") && names.contains("orange"));
    for (const auto& mode : kContrastModes) {
        SCOPED_TRACE(mode.name);
        const auto tokens = tokensIn(mode.mode);
        const auto backgrounds = backgroundsIn(tokens);
        for (const auto& name : names) {
            for (const char* backdrop : {"window", "control", "section box"})
                expectReads(tokens, "--text-" + name, backdrop, backgrounds.at(backdrop), mode.text);
            ContrastRgba wash = tokenColour(tokens, "--color-" + name).value();
            wash.a = 0.15;
            expectReads(tokens, "--text-" + name, "tag of its colour", compositeOver(wash, backgrounds.at("window")),
                        mode.text);
            expectReads(tokens, "--strong-" + name, "white text", ContrastRgba{1, 1, 1}, mode.text);
        }
    }
}

TEST(StylesheetContrast, ControlsStandOutFromWhatSurroundsThem) {
    for (const auto& mode : kContrastModes) {
        SCOPED_TRACE(mode.name);
        const auto tokens = tokensIn(mode.mode);
        const auto backgrounds = backgroundsIn(tokens);
        // A control's edge is drawn over its own background and meets the backgrounds inside and around it.
        const ContrastRgba edge =
            compositeOver(tokenColour(tokens, "--control-border").value(), backgrounds.at("control"));
        for (const char* backdrop : {"window", "control", "section box"}) {
            SCOPED_TRACE(backdrop);
            EXPECT_GE(contrastRatio(edge, backgrounds.at(backdrop)), mode.edges);
            // A switch that is on is told by its tint alone.
            EXPECT_GE(contrastRatio(tokenColour(tokens, "--color-accent").value(), backgrounds.at(backdrop)), 3);
        }
    }
}

// Text is painted with a text or strong shade, never with a bright fill, and white text sits on a strong shade.
TEST(StylesheetContrast, RulesPaintTextWithItsShades) {
    const std::string css(stylesheet());
    static const std::regex fillAsText(R"((^|[;{])color:var\(--(color-[A-Za-z]+|tint)\))");
    EXPECT_FALSE(std::regex_search(css, fillAsText));
    static const std::regex whiteText(R"(\{([^}]*)color:#fff)");
    int whiteRules = 0;
    for (std::sregex_iterator it(css.begin(), css.end(), whiteText), end; it != end; ++it, ++whiteRules)
        EXPECT_TRUE(std::regex_search(it->str(1), std::regex(R"(background:var\(--(strong-[a-z]+|tint-strong)\))")))
            << it->str();
    EXPECT_GE(whiteRules, 3);
    EXPECT_NE(css.find("--tint:var(--color-accent);--tint-text:var(--text-accent);--tint-strong:var(--strong-accent)"),
              std::string::npos);
}

// Drawings that compute their colours from the accent see the page's accent.
TEST(StylesheetContrast, TheResolvedAccentIsThePagesAccent) {
    for (const auto& [mode, scheme] :
         {std::pair{ContrastMode::light, ColorScheme::light}, {ContrastMode::dark, ColorScheme::dark}}) {
        EnvironmentValues environment;
        environment.colorScheme = scheme;
        const Color resolved = environment.resolvedAccentColor();
        const auto page = tokenColour(tokensIn(mode), "--color-accent").value();
        EXPECT_NEAR(resolved.red, page.r, 0.5 / 255);
        EXPECT_NEAR(resolved.green, page.g, 0.5 / 255);
        EXPECT_NEAR(resolved.blue, page.b, 0.5 / 255);
    }
}

std::string contrastMarkupOf(const Node& node) {
    const std::string scene = renderScene(RenderInputs{&node, {}, {}});
    const std::string open = "<main id=\"scene\">";
    return scene.substr(open.size(), scene.size() - open.size() - 7);
}

// A colour set as text takes its text shade; the same colour filling a shape stays the fill.
TEST(StylesheetContrast, TheRendererPaintsTextInTextShades) {
    struct ShadeCase {
        const char* name;
        Node node;
        const char* style;
    };
    const LinearGradient gradient{{{Color::named("orange"), 0}, {Color::named("red"), 1}}};
    const ShadeCase cases[] = {
        {"a named colour", text("a").foregroundStyle(Color::named("orange")),
         "color:var(--text-orange,var(--color-orange));"},
        {"the tint", text("a").foregroundStyle(HierarchicalStyle::tint), "color:var(--tint-text);"},
        {"a gradient's first stop", text("a").foregroundStyle(gradient),
         "color:var(--text-orange,var(--color-orange));"},
        {"a literal colour as it is", text("a").foregroundStyle(Color::rgb(0, 0, 0)), "color:rgba(0,0,0,1);"},
        {"a shape's fill", shape(Rectangle{}).fill(Color::named("orange")), "background:var(--color-orange);"},
        {"a literal tint in every shade", text("a").tint(Color::rgb(1, 0, 0)),
         "--tint:rgba(255,0,0,1);--tint-text:rgba(255,0,0,1);--tint-strong:rgba(255,0,0,1);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(contrastMarkupOf(c.node).find(c.style), std::string::npos) << contrastMarkupOf(c.node);
    }
}

} // namespace
} // namespace mirelund::platform::ui::html
