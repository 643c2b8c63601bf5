// The working orb: its geometry by value, its ink, the frames its canvas records and the time each frame is
// drawn at; and the shimmer's band.

#include "Platform/Ui/Canvas.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include "DesignSystem/OrbInk.h"
#include "DesignSystem/Shimmer.h"
#include "DesignSystem/WorkingOrb.h"
#include "DesignSystem/WorkingOrbGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirelund::design {
namespace {

using namespace platform::ui;
namespace geometry = WorkingOrbGeometry;

// Serves as a bad colour component and a bad opacity. NaN never compares equal, even to itself, so
// the tests expect the 0 it turns into, or the dot's absence, and not the value.
constexpr double kOrbNaN = std::numeric_limits<double>::quiet_NaN();

// Allows 1e-6 per field because the expected dots are written out to six decimals. Where both
// sides come from the same code, the tests compare with == instead.
void expectDot(const OrbDot& dot, const OrbDot& expected) {
    EXPECT_NEAR(dot.x, expected.x, 1e-6);
    EXPECT_NEAR(dot.y, expected.y, 1e-6);
    EXPECT_NEAR(dot.z, expected.z, 1e-6);
    EXPECT_NEAR(dot.r, expected.r, 1e-6);
    EXPECT_NEAR(dot.white, expected.white, 1e-6);
    EXPECT_NEAR(dot.a, expected.a, 1e-6);
}

TEST(WorkingOrbGeometry, DrawsThePresetsDotsBackToFront) {
    // Values worked out apart from this code, for the orb's preset at size 20 (and one at 40).
    struct Case {
        const char* name;
        double t, size;
        OrbDot back, front;
    };
    // Each row gives the first and the last dot of the list, with the fields in the order x, y, z,
    // r, white, a. Doubling the size doubles the position (x goes from 11.235898 to 22.471795) but
    // raises the radius only from 0.425401 to 0.644788, so the picture at 40 is not the one at 20
    // scaled up.
    const Case cases[] = {
        {"at rest",
         0,
         20,
         {8.713015, 10.667566, -7.535998, 0.574011, 0.298019, 1},
         {10.912412, 8.816038, 7.527216, 0.425401, 0.72, 0.497127}},
        {"the still frame",
         0.6,
         20,
         {11.235898, 9.940794, -7.451958, 0.425401, 0.72, 0.202026},
         {9.230714, 10.206142, 7.511880, 1.321364, 0.080613, 1}},
        {"long turned",
         100,
         20,
         {11.507097, 8.462908, -7.240762, 0.425401, 0.72, 0.206220},
         {8.893667, 11.714248, 7.273239, 1.309418, 0.084088, 1}},
        {"twice the size", 0.6, 40, {22.471795, 19.881588, -14.903916, 0.644788, 0.72, 0.202026}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dots = geometry::dots(c.t, c.size, geometry::orbPreset);
        // 39 is 30 ring dots and 9 satellites, as the next test counts them. The check is fatal
        // because front() and back() on an empty list would be undefined.
        ASSERT_EQ(dots.size(), 39u);
        expectDot(dots.front(), c.back);
        // The row for size 40 leaves its front dot at the default, so there is nothing to compare
        // it with.
        if (c.size == 20) expectDot(dots.back(), c.front);
        // A smaller z lies farther back and has to be painted first, or far dots would cover near
        // ones. Equal depths are allowed.
        for (std::size_t i = 1; i < dots.size(); ++i) EXPECT_LE(dots[i - 1].z, dots[i].z);
        EXPECT_EQ(geometry::dots(c.t, c.size, geometry::orbPreset), dots); // the same t, the same picture
    }
}

// At size 20 the centre is (10, 10, 0), so taking 10 from x and y gives an offset whose
// three-dimensional length is the radius of the dot's ring.
TEST(WorkingOrbGeometry, RingsAndDotSizesFollowTheScale) {
    const auto dots = geometry::dots(3.3, 20, geometry::orbPreset);
    int ringDots = 0, satellites = 0;
    bool firstRingFound = false;
    for (const OrbDot& dot : dots) {
        // Turning and tilting keep every dot at its ring's radius from the centre.
        const double fromCentre = std::hypot(dot.x - 10, dot.y - 10, dot.z);
        EXPECT_GE(fromCentre, 3.69 - 1e-3);
        EXPECT_LE(fromCentre, 7.954 + 1e-3);
        // The two bounds would still hold if the rings between them had wrong radii, so at least
        // one dot must also lie at 7.674.
        if (std::abs(fromCentre - 7.674) < 1e-3) firstRingFound = true;
        // Ring dots share one tone and one radius and show their depth by opacity; satellites are
        // opaque and vary in radius and tone instead. The exact comparison relies on 0.72 reaching
        // the dot unchanged.
        if (dot.white == 0.72) {
            ++ringDots;
            EXPECT_NEAR(dot.r, 0.4254, 1e-4);
        } else {
            ++satellites;
            EXPECT_GE(dot.r, 0.567 - 1e-3);
            EXPECT_LE(dot.r, 1.323 + 1e-3);
            EXPECT_EQ(dot.a, 1);
        }
    }
    EXPECT_EQ(ringDots, 30);
    EXPECT_EQ(satellites, 9);
    EXPECT_TRUE(firstRingFound);
}

TEST(WorkingOrbGeometry, PresetsWithoutRingsOrRingDots) {
    geometry::Preset noRings = geometry::orbPreset;
    // Without rings the satellites go too, so the list is empty and not nine dots long. A negative
    // count gives the same result as zero.
    noRings.rings = 0;
    EXPECT_TRUE(geometry::dots(5, 20, noRings).empty());
    noRings.rings = -2;
    EXPECT_TRUE(geometry::dots(5, 20, noRings).empty());

    geometry::Preset satellitesOnly = geometry::orbPreset;
    // Takes away the 30 ring dots only: the 9 satellites stay, fully opaque.
    satellitesOnly.ringDots = 0;
    const auto dots = geometry::dots(5, 20, satellitesOnly);
    ASSERT_EQ(dots.size(), 9u);
    for (const OrbDot& dot : dots) EXPECT_EQ(dot.a, 1);
}

TEST(WorkingOrbGeometry, FinalizeDropsFaintDotsRaisesRadiiAndKeepsTies) {
    // The x values 1 to 6 label the dots. Dot 1 would come last by its depth of 2, but its 0.019
    // is under the opacity limit that dot 2 just meets with 0.02. Dot 4 goes because its opacity
    // is not a number.
    const std::vector<OrbDot> in = {
        {1, 0, 2, 1, 0, 0.019},  // too faint
        {2, 0, 1, 0.1, 0, 0.02}, // just bright enough; too small
        {3, 0, 1, 0.5, 0, 1},    // the same depth: stays after the one before
        {4, 0, -1, 0.5, 0, kOrbNaN}, {5, 0, 0, 0.3, 0, 0.5}, {6, 0, 1, 0.2, 0, 0.7}, // the same depth again
    };
    // 0.3 is the smallest radius let through: dots 2 and 6 rise to it from 0.1 and 0.2, while dot
    // 3 keeps 0.5. By depth, dot 5 comes first; 2, 3 and 6 share depth 1 and keep their input
    // order, so the sort has to be stable.
    const std::vector<OrbDot> out = geometry::finalize(in, 0.3);
    const std::vector<OrbDot> expected = {
        {5, 0, 0, 0.3, 0, 0.5},
        {2, 0, 1, 0.3, 0, 0.02},
        {3, 0, 1, 0.5, 0, 1},
        {6, 0, 1, 0.3, 0, 0.7},
    };
    EXPECT_EQ(out, expected);
}

TEST(OrbInk, ClampsEachComponent) {
    struct Case {
        Color color;
        OrbInk::RGB ink;
    };
    // Components from 0 to 1 become 0 to 255 without rounding, so 0.5 gives 127.5. The opacity of
    // 0.1 in the last row leaves the ink as it is.
    const Case cases[] = {
        {Color::rgb(0, 0.5, 1), {0, 127.5, 255}},
        {Color::rgb(1.3, -0.2, kOrbNaN), {255, 0, 0}}, // extended range, negative, not a number
        {Color::rgb(0.2, 0.4, 0.6, 0.1), {51, 102, 153}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ink.red);
        const OrbInk::RGB ink = OrbInk::tint(c.color);
        EXPECT_DOUBLE_EQ(ink.red, c.ink.red);
        EXPECT_DOUBLE_EQ(ink.green, c.ink.green);
        EXPECT_DOUBLE_EQ(ink.blue, c.ink.blue);
    }
}

// Searches depth first and returns the recording of the first canvas that has one, or null. The
// pointer borrows from the tree, so the tests look it up again after a commit instead of keeping
// it.
const DisplayList* orbDrawing(const Node& node) {
    if (auto* c = node.as<Canvas>()) return c->recorded.get();
    for (const Node& child : node.children)
        if (auto* found = orbDrawing(child)) return found;
    return nullptr;
}

// Both at() and std::get throw, on a missing index and on a command of another kind, so a wrong
// drawing fails the test instead of being misread.
const FillCommand& orbFillAt(const DisplayList& list, std::size_t i) {
    return std::get<FillCommand>(list.commands.at(i).operation);
}

TEST(WorkingOrb, FillsEachDotInTheInkMixedForTheScheme) {
    struct Case {
        ColorScheme scheme;
        // A ring dot (white 0.72) with the ink (255, 0, 127.5).
        double red, green, blue;
    };
    // In light mode the ink is mixed towards white: green is 0 * 0.28 + 255 * 0.72 = 183.6,
    // rounded to 184. In dark mode it is mixed towards black: red is 255 * 0.28 = 71.4, rounded to
    // 71.
    for (const Case& c : {Case{ColorScheme::light, 255, 184, 219}, Case{ColorScheme::dark, 71, 0, 36}}) {
        SCOPED_TRACE(c.scheme == ColorScheme::dark ? "dark" : "light");
        EnvironmentValues environment;
        environment.colorScheme = c.scheme;
        environment.accentColor = Color::rgb(1, 0, 0.5);
        UiHarness ui;
        ui.show(workingOrb(30).environment(orbFrozenTime, std::optional<double>(0.6)), environment);
        const DisplayList* list = orbDrawing(ui.host->tree());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->size, (Size{30, 30}));

        // The dots are taken at size 20 although the orb is 30; the 1.5 in the transform makes up
        // the difference. Geometry taken at 30 would not match, as radii do not grow in step with
        // the size.
        const auto dots = geometry::dots(0.6, 20, geometry::orbPreset);
        ASSERT_EQ(list->commands.size(), dots.size());
        for (std::size_t i = 0; i < dots.size(); ++i) {
            EXPECT_EQ(list->commands[i].transform, (Transform{1.5, 0, 0, 1.5, 0, 0}));
            const FillCommand& fill = orbFillAt(*list, i);
            EXPECT_FALSE(fill.evenOdd);
            Path circle;
            circle.arc({dots[i].x, dots[i].y}, dots[i].r, 0, 2 * std::numbers::pi).close();
            EXPECT_EQ(fill.path, circle);
            const Color& color = std::get<Color>(fill.style);
            EXPECT_DOUBLE_EQ(color.opacity, dots[i].a);
            // A satellite's white varies, so the expected colour, worked out for 0.72, does not
            // apply to it and only its opacity is checked.
            if (dots[i].white == 0.72) {
                EXPECT_EQ(color, Color::rgb(c.red / 255, c.green / 255, c.blue / 255, dots[i].a));
            }
        }
    }
}

TEST(WorkingOrb, DrawsAtTheFrozenTimeTheStillTimeOrTheFramesDate) {
    struct Case {
        const char* name;
        bool reduceMotion;
        std::optional<double> frozen;
        double tAtStart, tAfterASecond; // the clock starts at the reference date
    };
    // Live time runs 3.9 units per second of the clock, so one second takes t from 0 to 3.9. The
    // other rows must show the same t before and after.
    const Case cases[] = {
        {"live", false, std::nullopt, 0, 3.9},
        {"reduced motion", true, std::nullopt, 0.6, 0.6},
        {"frozen", false, 12.5, 12.5, 12.5},
        {"frozen outranks reduced motion", true, 2, 2, 2},
    };
    // Draws a second orb frozen at t as the picture to compare with. It returns a copy of the
    // display list, because the harness holding the recording is gone when the lambda ends.
    auto drawnAt = [](double t) {
        UiHarness still;
        still.show(workingOrb(20).environment(orbFrozenTime, std::optional<double>(t)));
        return *orbDrawing(still.host->tree());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentValues environment;
        environment.reduceMotion = c.reduceMotion;
        UiHarness ui;
        Node orb = workingOrb(20);
        // Set only when the row has a frozen time, so the other rows run on the environment's own
        // default.
        if (c.frozen) orb = std::move(orb).environment(orbFrozenTime, c.frozen);
        ui.show(std::move(orb), environment);
        ASSERT_NE(orbDrawing(ui.host->tree()), nullptr);
        EXPECT_EQ(*orbDrawing(ui.host->tree()), drawnAt(c.tAtStart));
        ui.advance(1);
        ui.host->commitIfNeeded(); // a frame drawn at this very moment, rather than at the last frame's
        EXPECT_EQ(*orbDrawing(ui.host->tree()), drawnAt(c.tAfterASecond));
        // A still orb asks for no frames at all.
        EXPECT_EQ(ui.clock.pendingTimers().empty(), c.tAtStart == c.tAfterASecond);
    }
}

TEST(WorkingOrb, IsHiddenFromAccessibility) {
    UiHarness ui;
    ui.show(workingOrb(16));
    EXPECT_TRUE(ui.host->tree().children.at(0).modifiers.accessibility.hidden);
    EXPECT_EQ(ui.host->tree().children.at(0).modifiers.frame->width, 16);
}

TEST(Shimmer, BandSweepsOncePerPeriod) {
    struct Case {
        double date;
        double centre;
    };
    // The centre moves evenly by 2.56 in a period of 2.1 seconds, starting at -0.3: half a period
    // gives -0.3 + 1.28 = 0.98, a quarter gives 0.34. The date -1.05 must wrap to half a period as
    // well, not to a negative phase, and a thousand whole periods must change nothing.
    const Case cases[] = {
        {0, -0.3}, {1.05, 0.98}, {2.1, -0.3}, {-1.05, 0.98}, {2.1 * 1000 + 0.525, 0.34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const LinearGradient mask = Shimmer::mask(c.date);
        EXPECT_NEAR(mask.startPoint.x, c.centre - 0.31, 1e-9);
        EXPECT_NEAR(mask.endPoint.x, c.centre + 0.31, 1e-9);
        EXPECT_EQ(mask.startPoint.y, 0.41);
        EXPECT_EQ(mask.endPoint.y, 0.59);
        ASSERT_EQ(mask.stops.size(), 3u);
        EXPECT_EQ(mask.stops[0], (GradientStop{Color::rgb(0, 0, 0), 0}));
        // The three stops are black, and only the opacity of 0.32 sets the middle one apart: the
        // label fades where the band passes.
        EXPECT_EQ(mask.stops[1], (GradientStop{Color::rgb(0, 0, 0, 0.32), 0.5}));
        EXPECT_EQ(mask.stops[2], (GradientStop{Color::rgb(0, 0, 0), 1}));
    }
}

TEST(Shimmer, MasksTheLabelOnlyWhileActiveAndMotionIsAllowed) {
    struct Case {
        const char* name;
        bool isActive, reduceMotion, masked;
    };
    const Case cases[] = {
        {"active", true, false, true},
        {"inactive", false, false, false},
        {"reduced motion", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentValues environment;
        environment.reduceMotion = c.reduceMotion;
        UiHarness ui;
        ui.show(shimmer(text("Checking"), c.isActive), environment);
        auto driver = ui.driver();
        const Node* label = driver.node(platform::ui::testing::byText("Checking"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->modifiers.mask.empty(), !c.masked);
        if (!c.masked) continue;
        // Half a period, so the band stands at 0.98 and cannot be mistaken for the one at the
        // start.
        ui.advance(1.05);
        ui.host->commitIfNeeded();
        // Looked up again because the commit may have replaced the node found before.
        label = driver.node(platform::ui::testing::byText("Checking"));
        ASSERT_NE(label, nullptr);
        const auto* band = label->modifiers.mask.at(0).as<ShapeView>();
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->fill, ShapeStyle(Shimmer::mask(1.05)));
    }
}

} // namespace
} // namespace mirelund::design
