/*
 * Records drawings through a GraphicsContext and compares the text that canvasCommands makes of
 * the resulting display list, so the format is pinned byte by byte. Most checks go through
 * commandsOf, which strips the canvas size and closing bracket and leaves just the commands.
 * Further tests cover the limits on commands, path elements and text, and the escaping of a
 * drawing placed in a page's attribute. The last test checks the bounds of paths, on which the
 * placing of gradients depends.
 */
#include "Platform/UiHtml/CanvasCommands.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace mirelund::platform::ui::html {
namespace {

// The commands of one drawing on a 100 × 50 canvas, without the leading size.
std::string commandsOf(const std::function<void(GraphicsContext&)>& draw) {
    // The size must match the head looked for below: a 100 by 50 canvas writes "[100,50" first.
    GraphicsContext g({100, 50});
    draw(g);
    const std::string all = canvasCommands(g.displayList());
    const std::string head = "[100,50";
    EXPECT_TRUE(all.starts_with(head) && all.ends_with("]")) << all;
    // The extra 1 drops the closing bracket. Each command brings its own leading comma, so
    // expected strings start with one, and a drawing that writes nothing gives an empty string.
    return all.substr(head.size(), all.size() - head.size() - 1);
}

// The shared small path, written as "M 0 0 L 10 0 L 0 10 Z" wherever it appears in the expected
// commands.
Path triangle() {
    Path p;
    p.move({0, 0}).line({10, 0}).line({0, 10}).close();
    return p;
}

struct CommandCase {
    const char* name;
    std::function<void(GraphicsContext&)> draw;
    std::string commands;
};

TEST(CanvasCommands, EncodesEachCommandKindWithItsState) {
    const double pi = std::numbers::pi;
    const CommandCase cases[] = {
        {"a path of every element, filled non-zero with a literal colour",
         [](GraphicsContext& g) {
             // Curves take their end point first, but the written form puts it last: quadCurve({5,
             // 6}, {7, 8}) becomes "Q 7 8 5 6". After "f" come the transform, where 0 stands for
             // none, and the opacity. The colour's 0.5 becomes 128, from 127.5 rounded up.
             Path p;
             p.move({1, 2}).line({3, 4}).quadCurve({5, 6}, {7, 8}).curve({9, 10}, {11, 12}, {13, 14});
             g.fill(p, Color::rgb(1, 0.5, 0, 0.25));
         },
         R"x(,["f",0,1,"M 1 2 L 3 4 Q 7 8 5 6 C 11 12 13 14 9 10","rgba(255,128,0,0.25)",0])x"},
        {"arcs keep their direction and precise angles",
         [pi](GraphicsContext& g) {
             // An arc ends with a direction flag: 0 by default and 1 when the last argument is
             // false. Angles keep more digits than coordinates, so pi / 2 is 1.5708. The final 1
             // of the command is the fill's third argument, true here.
             Path p;
             p.arc({50, 25}, 20, 0, pi / 2).arc({50, 25}, 10, pi, 0, false).close();
             g.fill(p, Color::named("accent"), true);
         },
         R"x(,["f",0,1,"A 50 25 20 0 1.5708 0 A 50 25 10 3.14159 0 1 Z",["v","--color-accent",1],1])x"},
        {"a stroke with its width, caps, joins, miter limit and dash",
         [](GraphicsContext& g) {
             // The numbers after the colour follow the order of StrokeStyle: width 2.5, cap 1 for
             // round, join 2 for bevel, miter limit 4, the dash lengths, then the dash offset 0.5.
             g.stroke(triangle(), HierarchicalStyle::secondary,
                      StrokeStyle{2.5, LineCap::round, LineJoin::bevel, 4, {3, 1.5}, 0.5});
         },
         R"x(,["s",0,1,"M 0 0 L 10 0 L 0 10 Z",["v","--label-secondary",1],2.5,1,2,4,[3,1.5],0.5])x"},
        {"transforms and opacity as they were when drawn",
         [](GraphicsContext& g) {
             // The order matters: moved first and scaled second, the offset stays 10, 5 in the
             // matrix. Scaled first, it would have shrunk to a third across and doubled down. The
             // scale 1/3 is written to five decimals.
             g.translateBy(10, 5);
             g.scaleBy(1.0 / 3, 2);
             g.setOpacity(0.4);
             g.fill(triangle(), HierarchicalStyle::tint);
         },
         R"x(,["f",[0.33333,0,0,2,10,5],0.4,"M 0 0 L 10 0 L 0 10 Z",["v","--tint",1],0])x"},
        {"a gradient placed in the path's bounds",
         [](GraphicsContext& g) {
             Path p;
             // The points span x 10 to 30 and y 20 to 60, which gives the written bounds
             // [10,20,20,40]. The gradient's own ends stay in unit coordinates beside them.
             p.move({10, 20}).line({30, 20}).line({30, 60});
             g.fill(p, LinearGradient{{{Color::named("blue"), 0}, {Color::rgb(0, 0, 0, 0.5), 1}}, {0, 0.5}, {1, 0.5}});
         },
         R"x(,["f",0,1,"M 10 20 L 30 20 L 30 60",["g",[0,0.5,1,0.5],[10,20,20,40],[[["v","--color-blue",1],0],["rgba(0,0,0,0.5)",1]]],0])x"},
        {"text in a text style, escaped, with its anchor",
         [](GraphicsContext& g) {
             g.draw("Say \"hi\"\n\\", {5, 6}, Font{TextStyle::headline}, Color::named("red").withOpacity(0.5), {0, 1});
         },
         R"x(,["t",0,1,"Say \"hi\"\u000a\\",5,6,["headline",600,0,0,0],["v","--color-red",0.5],0,1])x"},
        {"text at a size and weight, monospaced",
         [](GraphicsContext& g) {
             g.draw("9", {0, 0}, Font::system(17, FontWeight::bold, FontDesign::monospaced));
         },
         R"x(,["t",0,1,"9",0,0,[17,700,1,0,0],["v","--label-primary",1],0.5,0.5])x"},
        {"a symbol is its icon's outline",
         [](GraphicsContext& g) {
             // The rectangle is written as x, y, width and height. The 1 after the colour marks an
             // outline icon, where a filled one has 0.
             g.drawSymbol("lock", {{2, 3}, {12, 12}});
         },
         R"x(,["y",0,1,[2,3,12,12],["v","--label-primary",1],1,["M5 13a2 2 0 0 1 2 -2h10a2 2 0 0 1 2 2v6a2 2 0 0 1 -2 2h-10a2 2 0 0 1 -2 -2v-6",)x"
         R"x("M11 16a1 1 0 1 0 2 0a1 1 0 0 0 -2 0","M8 11v-4a4 4 0 1 1 8 0v4"]])x"},
        {"a symbol without an icon draws nothing", [](GraphicsContext& g) { g.drawSymbol("no.such.symbol", {}); }, ""},
        {"a colour name that is not a token is transparent",
         [](GraphicsContext& g) { g.fill(triangle(), Color::named("x\"],alert(1)//")); },
         R"x(,["f",0,1,"M 0 0 L 10 0 L 0 10 Z","rgba(0,0,0,0)",0])x"},
        {"numbers that are not finite are written 0",
         [](GraphicsContext& g) {
             // Colour channels are held to their range before scaling: -1 gives 0, 2 gives 255 and
             // 0.5 gives 128. The opacity that is not a number becomes 0, which is why 0 stands
             // where other cases have 1.
             Path p;
             p.move({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()});
             g.setOpacity(std::numeric_limits<double>::quiet_NaN());
             g.fill(p, Color::rgb(-1, 2, 0.5));
         },
         R"x(,["f",0,0,"M 0 0","rgba(0,255,128,1)",0])x"},
        {"numbers too large to scale are held at the written range",
         [](GraphicsContext& g) {
             // Each value past the range stops at plus or minus 1000000000, in the transform, the
             // path and the text's anchor alike. A value within it is only rounded: 123456789.125
             // becomes 123456789.13.
             g.translateBy(1e308, -1e308);
             Path p;
             p.move({1e308, -1e20}).line({2e9, 123456789.125});
             g.fill(p, Color::named("red"));
             g.draw("a", {}, Font{TextStyle::body}, Color::named("red"), {1e308, -1e308});
         },
         R"x(,["f",[1,0,0,1,1000000000,-1000000000],1,"M 1000000000 -1000000000 L 1000000000 123456789.13",)x"
         R"x(["v","--color-red",1],0],["t",[1,0,0,1,1000000000,-1000000000],1,"a",0,0,["body",400,0,0,0],)x"
         R"x(["v","--color-red",1],1000000000,-1000000000])x"},
        {"an arc of an angle not finite or past the range leaves its command out; one at the range is drawn",
         [](GraphicsContext& g) {
             // Four drawings are made and just the last is written. A bad arc drops its whole
             // command, so in the stroke the valid move before the arc goes with it.
             const double infinity = std::numeric_limits<double>::infinity();
             g.fill(Path{}.arc({0, 0}, 1, 0, std::numeric_limits<double>::quiet_NaN()), Color::named("red"));
             g.fill(Path{}.arc({0, 0}, 1, -infinity, 0), Color::named("red"));
             g.stroke(Path{}.move({0, 0}).arc({0, 0}, 1, 1e17, 1e17 + 100), Color::named("red"));
             g.fill(Path{}.arc({0, 0}, 1, -kMaxCanvasArcAngle, kMaxCanvasArcAngle), Color::named("blue"));
         },
         R"x(,["f",0,1,"A 0 0 1 -1000000000 1000000000 0",["v","--color-blue",1],0])x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(commandsOf(c.draw), c.commands);
    }
}

TEST(CanvasCommands, FilledIconsAreFilled) {
    const std::string out = commandsOf([](GraphicsContext& g) { g.drawSymbol("lock.fill", {{0, 0}, {24, 24}}); });
    // Only the start is compared: the 0 before the outlines is what tells a filled icon from an
    // outlined one.
    EXPECT_TRUE(out.starts_with(R"x(,["y",0,1,[0,0,24,24],["v","--label-primary",1],0,["M12 2a5 5 0 0 1 5 5v3)x"))
        << out;
}

TEST(CanvasCommands, BoundsWhatADrawingCanAddToAPage) {
    {
        SCOPED_TRACE("commands past the limit are left out");
        const std::string out = commandsOf([](GraphicsContext& g) {
            for (std::size_t i = 0; i < kMaxCanvasCommands + 10; ++i) g.fill(triangle(), Color::named("red"));
        });
        // Each fill starts with ["f", so counting that text counts the commands. The search
        // resumes one character past the last match, or it would find the same one again.
        std::size_t count = 0;
        for (auto at = out.find("[\"f\""); at != std::string::npos; at = out.find("[\"f\"", at + 1)) ++count;
        EXPECT_EQ(count, kMaxCanvasCommands);
    }
    {
        SCOPED_TRACE("a path past the element budget is left out whole, and all after it");
        const std::string out = commandsOf([](GraphicsContext& g) {
            Path big;
            // The move and the lines make one element more than the whole budget, so this path
            // could not fit even on its own. The blue triangle after it would fit, yet it is left
            // out too, so a drawing is cut at one point and never has gaps.
            big.move({0, 0});
            for (std::size_t i = 0; i < kMaxCanvasPathElements; ++i) big.line({1, 1});
            g.fill(triangle(), Color::named("red"));
            g.fill(big, Color::named("red"));
            g.fill(triangle(), Color::named("blue"));
        });
        EXPECT_EQ(out, R"x(,["f",0,1,"M 0 0 L 10 0 L 0 10 Z",["v","--color-red",1],0])x");
    }
    {
        SCOPED_TRACE("a long text is cut at a character's edge");
        // One byte is left below the limit and é needs two in UTF-8. A cut at the limit itself
        // would leave half a character, so the text ends before it, one byte short.
        std::string text(kMaxCanvasTextBytes - 1, 'a');
        text += "\xC3\xA9tail"; // é straddles the limit
        const std::string out = commandsOf([&](GraphicsContext& g) { g.draw(text, {}); });
        EXPECT_NE(out.find("\"" + std::string(kMaxCanvasTextBytes - 1, 'a') + "\","), std::string::npos);
    }
}

TEST(CanvasCommands, SameListSameBytesAndEscapedInThePage) {
    auto drawing = [](GraphicsContext& g, Size) {
        g.draw("<b>&'", {1, 2});
        g.fill(triangle(), Color::rgb(0.1 + 0.2, 0, 0));
    };
    // Two separate contexts record the same calls, so equal bytes show that the output depends on
    // the drawing alone.
    GraphicsContext a({10, 10}), b({10, 10});
    drawing(a, {});
    drawing(b, {});
    EXPECT_EQ(canvasCommands(a.displayList()), canvasCommands(b.displayList()));

    Node node = canvas(drawing).frame(10, 10);
    node.identity = "c";
    auto* content = node.as<Canvas>();
    ASSERT_NE(content, nullptr);
    // No host has shown this node, so its recording is attached by hand, as is the identity that
    // appears as data-id.
    content->recorded = std::make_shared<const DisplayList>(a.displayList());
    const std::string scene = renderScene(RenderInputs{&node, {}, {}});
    EXPECT_NE(
        scene.find(
            R"x(<div class="canvas" data-id="c" data-measure><canvas data-draw="[10,10,[&quot;t&quot;,0,1,&quot;&lt;b&gt;&amp;&#39;&quot;,1,2,)x"),
        std::string::npos)
        << scene;
}

struct BoundsCase {
    const char* name;
    Path path;
    Rect bounds;
};

TEST(CanvasCommands, PathBoundsHoldTheCurvesNotTheirControls) {
    const double pi = std::numbers::pi;
    // A curve's bounds come from where it turns. The cubic has heights 0, 8, 8, 0 and peaks at 3/4
    // of 8, which is 6; the quadratic peaks at half of 10, which is 5. An arc reaches the circle's
    // edge only at the quarter points it passes. Near 1e17 neighbouring doubles are 16 apart, so
    // adding a quarter turn changes nothing, and the sweep of about 100 must be seen as a whole
    // turn.
    const BoundsCase cases[] = {
        {"no points", Path{}, {}},
        {"lines", Path{}.move({3, 4}).line({-1, 9}).line({5, 2}), {{-1, 2}, {6, 7}}},
        {"a cubic's bulge, short of its controls",
         Path{}.move({0, 0}).curve({10, 0}, {0, 8}, {10, 8}),
         {{0, 0}, {10, 6}}},
        {"a quadratic's bulge, half way to its control",
         Path{}.move({0, 0}).quadCurve({10, 0}, {5, 10}),
         {{0, 0}, {10, 5}}},
        {"a clockwise quarter from the right to the bottom", Path{}.arc({0, 0}, 10, 0, pi / 2), {{0, 0}, {10, 10}}},
        {"the other way round is three quarters", Path{}.arc({0, 0}, 10, 0, pi / 2, false), {{-10, -10}, {20, 20}}},
        {"a whole turn", Path{}.arc({5, 5}, 5, 0, 2 * pi), {{0, 0}, {10, 10}}},
        {"an arc joined from the current point",
         Path{}.move({-20, 0}).arc({0, 0}, 1, pi, 1.5 * pi),
         {{-20, -1}, {20, 1}}},
        {"a turn at an angle a double no longer steps by quarters",
         Path{}.arc({0, 0}, 10, 1e17, 1e17 + 100),
         {{-10, -10}, {20, 20}}},
        {"a turn at a far angle the other way round",
         Path{}.arc({0, 0}, 10, -1e300, -2e300, false),
         {{-10, -10}, {20, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with a small tolerance, since the ends of an arc come from sines and cosines
        // that are not exact.
        const Rect r = pathBounds(c.path);
        EXPECT_NEAR(r.origin.x, c.bounds.origin.x, 1e-9);
        EXPECT_NEAR(r.origin.y, c.bounds.origin.y, 1e-9);
        EXPECT_NEAR(r.size.width, c.bounds.size.width, 1e-9);
        EXPECT_NEAR(r.size.height, c.bounds.size.height, 1e-9);
    }
}

} // namespace
} // namespace mirelund::platform::ui::html
