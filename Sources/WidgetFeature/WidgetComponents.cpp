/*
 * Draws the widget's shared pieces from the environment at the place where each is put: the
 * rendering mode selects the chip's colours, the ink background and the forced dark scheme, and
 * the colour scheme selects the shade of green. The full-colour test is shared, so the dark scheme
 * and the dark background switch on together. The clock-driven pieces hand a closure to an
 * animation timeline, which recomputes their content from the date it is given.
 */
#include "WidgetFeature/WidgetComponents.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace mirelund::widget {

namespace ui = platform::ui;

namespace {

// Scales channels written as 0 to 255 to the 0 to 1 range that the colour type is given elsewhere
// here.
[[nodiscard]] ui::Color rgb255(double r, double g, double b) { return ui::Color::rgb(r / 255, g / 255, b / 255); }

[[nodiscard]] bool isFullColor(const ui::EnvironmentValues& environment) {
    return environment[widgetRenderingMode] == WidgetRenderingMode::fullColor;
}

// The stops of the ink gradient, top to bottom; made once.
[[nodiscard]] const ui::LinearGradient& inkGradient() {
    static const ui::LinearGradient gradient{
        {{rgb255(48, 53, 61), 0}, {rgb255(27, 30, 35), 0.45}, {rgb255(20, 22, 26), 1}}, {0.5, 0}, {0.5, 1}};
    return gradient;
}

// The platform's gradient of one colour: a little lighter at the top, the colour itself at the bottom.
[[nodiscard]] ui::LinearGradient standardGradient(const ui::Color& color) {
    return {{{color.withOpacity(0.78), 0}, {color, 1}}, {0.5, 0}, {0.5, 1}};
}

} // namespace

namespace WidgetPalette {

ui::Color moss(ui::ColorScheme scheme) {
    return scheme == ui::ColorScheme::dark ? rgb255(92, 153, 61) : rgb255(75, 122, 51);
}

ui::Color tint(const std::string& name) {
    // Only these exact names are passed on to the platform; "blue" itself matches none of them and
    // reaches the same colour through the fallback.
    for (const char* known : {"indigo", "purple", "pink", "teal", "mint", "green", "cyan"}) {
        if (name == known) return ui::Color::named(name);
    }
    return ui::Color::named("blue");
}

} // namespace WidgetPalette

ui::Node WidgetChip::body(ui::ViewContext& context) const {
    const auto& environment = context.environment();
    const auto moss = WidgetPalette::moss(environment.colorScheme);
    // These starting values, green text on a faint green fill, are the ones vibrant rendering
    // keeps; the branches below replace them for the other two modes.
    ui::Color label = moss;
    ui::Color fill = moss.withOpacity(0.22);
    if (isFullColor(environment)) {
        const double grey = 0.07;
        // The dark scheme's green is the lighter one, so it carries near-black text, while the
        // darker green of the light scheme carries white.
        label = environment.colorScheme == ui::ColorScheme::dark ? ui::Color::rgb(grey, grey, grey)
                                                                 : ui::Color::rgb(1, 1, 1);
        fill = moss;
    } else if (environment[widgetRenderingMode] == WidgetRenderingMode::accented) {
        // The accent group: the system draws it in the accent colour, as text in the accent's readable shade
        // unless the person chose an accent of their own.
        label = environment.accentColor.value_or(ui::Color::named("accent"));
        fill = label.withOpacity(0.22);
    }
    std::vector<ui::Node> row;
    if (symbol) row.push_back(ui::symbol(*symbol).font(ui::Font{ui::TextStyle::caption}));
    row.push_back(ui::text(title).lineLimit(1));
    // The capsule is applied after the padding and the unlimited width, so it fills the whole
    // stretched chip and not just the text.
    return ui::hstack(ui::VerticalAlignment::center, 4, std::move(row))
        .padding(ui::EdgeInsets{6, 12, 6, 12})
        .frame(ui::Frame{.maxWidth = ui::kInfinity})
        .font(ui::Font{ui::TextStyle::subheadline, std::nullopt, ui::FontWeight::semibold})
        .foregroundStyle(label)
        .background(ui::Capsule{ui::CornerStyle::continuous}, fill);
}

ui::Node WidgetTile::body(ui::ViewContext& context) const {
    const auto scheme = context.environment().colorScheme;
    // The symbol gets a fixed 32 by 32 frame before either background is applied, so muted and
    // green tiles have the same size.
    auto image = ui::symbol(symbol).font(ui::Font::system(14.4, ui::FontWeight::semibold)).frame(32, 32);
    const ui::RoundedRectangle shape{8, ui::CornerStyle::continuous};
    if (isMuted) {
        return std::move(image)
            .foregroundStyle(ui::HierarchicalStyle::secondary)
            .background(shape, ui::Color::named("tertiary-fill"))
            .accessibilityHidden();
    }
    return std::move(image)
        .foregroundStyle(ui::Color::rgb(1, 1, 1))
        .background(shape, WidgetPalette::moss(scheme))
        .accessibilityHidden();
}

ui::Node widgetTile(std::string symbol, bool isMuted) { return ui::view(WidgetTile{std::move(symbol), isMuted}); }

ui::Node WidgetListFaces::body(ui::ViewContext&) const {
    std::vector<ui::Node> faces;
    // The bound is the smaller of the list count and three, so shorter lists, and an empty one,
    // are never indexed past their end.
    for (std::size_t i = 0; i < std::min<std::size_t>(lists.size(), 3); ++i) {
        const auto& list = lists[i];
        // The layers are drawn in order: tinted disc, white symbol, then a ring in the window's
        // background colour that sets each face apart from the one it overlaps.
        faces.push_back(ui::zstack({},
                                   {
                                       ui::shape(ui::Circle{}).fill(standardGradient(WidgetPalette::tint(list.tint))),
                                       ui::symbol(list.symbol)
                                           .font(ui::Font::system(9, ui::FontWeight::semibold))
                                           .foregroundStyle(ui::Color::rgb(1, 1, 1)),
                                       ui::shape(ui::Circle{}).strokeBorder(ui::Color::named("window-background"), 1.5),
                                   })
                            .frame(18, 18)
                            .id(list.id.text()));
    }
    // The negative spacing makes the overlap: each 18-point face starts 12.6 points after the
    // previous one, so three faces take 43.2 points.
    return ui::hstack(ui::VerticalAlignment::center, -5.4, std::move(faces)).accessibilityHidden();
}

ui::Node WidgetRunningProgress::body(ui::ViewContext& context) const {
    const auto moss = WidgetPalette::moss(context.environment().colorScheme);
    // The closure holds copies of the interval and the colour, because it runs again after this
    // body has returned. Its date is in seconds since the reference date.
    return ui::animationTimeline([interval = interval, moss](double date) {
        const double length = interval.upper - interval.lower;
        // An interval of zero or negative length counts as finished, which also avoids dividing by
        // zero. Otherwise the share is clamped, so a date before the start shows an empty bar: 900
        // s into an hour gives 0.25.
        const double done =
            length > 0 ? std::clamp((date - interval.lower.sinceReferenceDate) / length, 0.0, 1.0) : 1.0;
        return ui::progressView(done).tint(moss).frame(ui::Frame{.maxWidth = ui::kInfinity});
    });
}

std::string countdownText(DateInterval interval, Date now) {
    const double left = std::max(0.0, interval.upper - now);
    // Rounding up keeps the last second on show until the end is reached: 0.2 s left reads
    // 0:00:01. With 3,908.2 s left, 3,909 splits into 1:05:09. The cap keeps the conversion to an
    // integer in range, and a past end reads 0:00:00.
    const auto seconds = static_cast<long long>(std::ceil(std::min(left, 1e9)));
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

ui::Node WidgetCountdown::body(ui::ViewContext&) const {
    return ui::animationTimeline([interval = interval](double date) {
        return ui::text(countdownText(interval, Date{date}))
            .font(
                ui::Font{ui::TextStyle::title2, std::nullopt, ui::FontWeight::semibold, ui::FontDesign::standard, true})
            .lineLimit(1);
    });
}

ui::Node WidgetInkBackground::body(ui::ViewContext& context) const {
    if (!isFullColor(context.environment())) return ui::empty();
    return ui::shape(ui::Rectangle{}).fill(inkGradient());
}

namespace {

// Reads the rendering mode where the content is placed, so the rule follows the widget's own environment.
struct InkColorScheme {
    // Held as a finished node and returned as it is outside full colour, so the system's scheme
    // then applies.
    ui::Node content;

    [[nodiscard]] ui::Node body(ui::ViewContext& context) const {
        if (!isFullColor(context.environment())) return content;
        // body() is const, so the environment change is applied to a copy and the held content
        // stays as it was.
        ui::Node dark = content;
        return std::move(dark).environment(
            [](ui::EnvironmentValues& values) { values.colorScheme = ui::ColorScheme::dark; });
    }
    // The content is rebuilt with every entry; a new entry is a new view.
    bool operator==(const InkColorScheme&) const { return false; }
};

} // namespace

ui::ColorScheme inkScheme(WidgetRenderingMode mode, ui::ColorScheme system) {
    return mode == WidgetRenderingMode::fullColor ? ui::ColorScheme::dark : system;
}

ui::Node inkColorScheme(ui::Node content) { return ui::view(InkColorScheme{std::move(content)}); }

} // namespace mirelund::widget
