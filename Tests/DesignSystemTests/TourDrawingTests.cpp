// The tour's drawings: what each routine records into a canvas's display list, the arrow's growth, the fitted
// texts, the two schemes, and the view's fitting into the space it is offered.

#include "Platform/Ui/Testing/UiHarness.h"

#include "DesignSystem/DrawingPen.h"
#include "DesignSystem/TourDrawingView.h"
#include "Platform/Ui/PathGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mirelund::design {
namespace {

using namespace platform::ui;

// Opened on the first call and kept for the whole run. If the fonts cannot be opened this holds a
// null pointer, which the pen accepts: it then measures every text as zero wide and shrinks
// nothing. A test that measures with the fonts itself must first assert that they are there.
const std::shared_ptr<const platform::TextMeasure>& drawingFonts() {
    static const std::shared_ptr<const platform::TextMeasure> fonts = [] {
        auto opened = platform::TextMeasure::open(MIRELUND_PAGE_FONTS);
        return opened ? *opened : nullptr;
    }();
    return fonts;
}

// The four pages below are shared by the tests and never changed. Their lists hold exactly three
// entries, so nothing is cut off here; longer and shorter lists are built in the rows test.
const TourDrawing kLoginItemPage = TourDrawing::loginItem("Open at Login", true);
const TourDrawing kAppsPage = TourDrawing::apps("Apps", "Websites", {"Mail", "Chat", "News"}, "Waiting");
const TourDrawing kWindowPage =
    TourDrawing::window({"Now", "Lists", "Schedules"}, "Settings", "24:59", "Reading", "Mornings", "9:00 – 11:00");
const TourDrawing kWidgetPage =
    TourDrawing::widget("Reading", "Start", "Block for 1 hour?", "Can't be undone", "Start");

// The display list of one drawing, as the view records it at the design size.
DisplayList recordDrawing(const TourDrawing& drawing, double drawn = 1, double head = 1,
                          ColorScheme scheme = ColorScheme::light) {
    // The canvas has exactly the design size, so the coordinates in the recorded paths and texts
    // can be compared directly with the design's own numbers.
    GraphicsContext g({280, 190});
    renderTourDrawing(g, {280, 190}, drawing, drawn, head, scheme, drawingFonts().get());
    return g.take();
}

// Copies the texts in the order they were drawn, so a comparison of the result also checks the
// order of the rows.
std::vector<TextCommand> textsOf(const DisplayList& list) {
    std::vector<TextCommand> texts;
    for (const auto& c : list.commands)
        if (auto* t = std::get_if<TextCommand>(&c.operation)) texts.push_back(*t);
    return texts;
}

// Finds a text by its exact string, and the first one wins where a string is drawn twice, as
// "Start" is on the widget page. The result points into `list`, so the list must outlive it; null
// means that the text was not drawn.
const TextCommand* textNamed(const DisplayList& list, const std::string& string) {
    for (const auto& c : list.commands)
        if (auto* t = std::get_if<TextCommand>(&c.operation); t && t->text == string) return t;
    return nullptr;
}

// The index of the first command that fills exactly `shape`.
std::optional<std::size_t> fillOf(const DisplayList& list, const Path& shape) {
    // Paths are compared for equality, so `shape` has to be built from the same elements as the
    // drawing's, which is what the two helpers below are for. Callers use the index to read the
    // command's style and also the command that follows it.
    for (std::size_t i = 0; i < list.commands.size(); ++i)
        if (auto* f = std::get_if<FillCommand>(&list.commands[i].operation); f && f->path == shape) return i;
    return std::nullopt;
}

Path designBox(double x, double y, double w, double h, double r) { return roundedRectPath({{x, y}, {w, h}}, r); }
// Takes the top left corner of the circle's bounding box and the diameter, not the centre: (200,
// 120) with 14 is a circle around (207, 127) with radius 7.
Path designCircle(double x, double y, double d) {
    return Path().arc({x + d / 2, y + d / 2}, d / 2, 0, 2 * std::numbers::pi).close();
}

// The strokes in the accent colour at 2.2 with round caps: the arrow's curve and head.
std::vector<DrawCommand> arrowStrokes(const DisplayList& list) {
    // Whole commands are returned rather than only the strokes, because the head's opacity and
    // transform are stored on the command. The filter goes by width and colour alone, so the
    // picture itself must not contain an accent stroke of 2.2, or the counts in the growth test go
    // wrong.
    std::vector<DrawCommand> found;
    for (const auto& c : list.commands)
        if (auto* s = std::get_if<StrokeCommand>(&c.operation);
            s && s->stroke.lineWidth == 2.2 && s->style == ShapeStyle(Color::named("accent")))
            found.push_back(c);
    return found;
}

// Runs every page through the same five stages. The curve's growth and the head's fading are
// separate inputs, so the cases also cover a head without a curve and a head over a half drawn
// curve.
TEST(TourDrawing, ArrowGrowsAlongItsCurveAndItsHeadFadesInAtTheEnd) {
    struct Case {
        const char* name;
        double drawn, head;
        bool curve;
        std::optional<double> headOpacity;
    };
    // An empty head opacity means that no head stroke may be recorded at all, which is stricter
    // than a head drawn with opacity 0. The same holds for the curve when `drawn` is 0.
    const Case cases[] = {
        {"nothing yet: only the picture", 0, 0, false, std::nullopt},
        {"the whole curve without a head", 1, 0, true, std::nullopt},
        {"complete", 1, 1, true, 1},
        {"the head at the end while the curve is half drawn", 0.5, 0.3, true, 0.3},
        {"the head alone", 0, 0.6, false, 0.6},
    };
    for (const TourDrawing& drawing : {kLoginItemPage, kAppsPage, kWindowPage, kWidgetPage}) {
        const DrawingArrow arrow = drawing.arrow();
        // With both inputs at 0 only the picture is recorded, so its command count is the base
        // from which the arrow's strokes are counted.
        const std::size_t picture = recordDrawing(drawing, 0, 0).commands.size();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const DisplayList list = recordDrawing(drawing, c.drawn, c.head);
            const auto strokes = arrowStrokes(list);
            ASSERT_EQ(strokes.size(), (c.curve ? 1u : 0u) + (c.headOpacity ? 1u : 0u));
            // The arrow lies over the picture, which it leaves as it was.
            EXPECT_EQ(list.commands.size(), picture + strokes.size());
            if (c.curve) {
                const auto& curve = std::get<StrokeCommand>(strokes[0].operation);
                // The grown part is a cubic of its own, cut from the full curve, so at 0.5 the
                // expected path ends at the curve's halfway parameter and not at the arrow's end
                // point.
                const CubicBezier shown = arrow.curve().trimmedTo(c.drawn);
                EXPECT_EQ(curve.path, Path().move(shown.start).curve(shown.end, shown.control1, shown.control2));
                EXPECT_EQ(curve.stroke.lineCap, LineCap::round);
                EXPECT_EQ(curve.stroke.lineJoin, LineJoin::round);
                EXPECT_EQ(curve.stroke.miterLimit, 10);
                EXPECT_EQ(strokes[0].opacity, 1);
            }
            if (c.headOpacity) {
                // The head is recorded after the curve, so it is the last stroke whether or not a
                // curve precedes it.
                const DrawCommand& head = strokes.back();
                // The head is built around the origin with its tip at (0, 0) and its wings behind
                // it at x = -7. Only the command's transform turns it and moves it into place.
                EXPECT_EQ(std::get<StrokeCommand>(head.operation).path,
                          Path().move({-7, -5}).line({0, 0}).line({-7, 5}));
                EXPECT_DOUBLE_EQ(head.opacity, *c.headOpacity);
                // Its tip on the end point, pointing the way the curve arrives.
                const Point tip = head.transform.apply({0, 0}), back = head.transform.apply({-7, 0});
                EXPECT_NEAR(tip.x, arrow.end.x, 1e-9);
                EXPECT_NEAR(tip.y, arrow.end.y, 1e-9);
                // A cubic arrives at its end point along the line from its second control point,
                // so that line gives the head's direction. It is taken from the full curve even
                // when only half of it is drawn.
                const double along = std::atan2(arrow.end.y - arrow.control2.y, arrow.end.x - arrow.control2.x);
                EXPECT_NEAR(std::atan2(tip.y - back.y, tip.x - back.x), along, 1e-9);
            }
        }
    }
}

TEST(TourDrawing, RowsShowTheFirstThreeEntriesAtMost) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"more than three", {"Mail", "Chat", "News", "Games", "Music"}, {"Mail", "Chat", "News"}},
        {"exactly three", {"Mail", "Chat", "News"}, {"Mail", "Chat", "News"}},
        {"fewer", {"Mail"}, {"Mail"}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drawn without the arrow, as only the rows matter here. Weight and x position together
        // pick the row labels out from the panel's other texts.
        const auto apps = recordDrawing(TourDrawing::apps("Apps", "Websites", c.entries, "Waiting"), 0, 0);
        std::vector<std::string> appTexts;
        for (const auto& t : textsOf(apps))
            if (t.font.weight == FontWeight::medium && t.at.x == 41) appTexts.push_back(t.text);
        EXPECT_EQ(appTexts, c.shown);
        // Each row's icon takes the app tints in turn; an empty panel has no row boxes at all.
        const TourPalette palette(ColorScheme::light);
        for (std::size_t i = 0; i < 3; ++i) {
            // The rows are 20 apart, so their tops lie at 52, 72 and 92. All three places are
            // checked each time, and with one entry the boxes at 72 and 92 must be missing.
            const double y = 52 + 20 * double(i);
            EXPECT_EQ(fillOf(apps, designBox(20, y, 154, 16, 5)).has_value(), i < c.shown.size()) << i;
            if (i < c.shown.size()) {
                // The icon is 11 high in a row of 16, which leaves 2.5 above and below it. In the
                // first row it therefore starts at y = 54.5.
                auto icon = fillOf(apps, designBox(25, y + 2.5, 11, 11, 2.6));
                ASSERT_TRUE(icon);
                EXPECT_EQ(std::get<FillCommand>(apps.commands[*icon].operation).style, ShapeStyle(palette.appTints[i]));
                EXPECT_DOUBLE_EQ(textNamed(apps, c.shown[i])->at.y, y + 8.08);
            }
        }

        // The same entries go through the window's sidebar, which has the same limit of three. Its
        // labels are recognised by x = 52 and size 7.
        const auto window =
            recordDrawing(TourDrawing::window(c.entries, "Settings", "24:59", "Reading", "Mornings", "9:00"), 0, 0);
        std::vector<std::string> sectionTexts;
        for (const auto& t : textsOf(window))
            if (t.at.x == 52 && t.font.size == 7) sectionTexts.push_back(t.text);
        EXPECT_EQ(sectionTexts, c.shown);
        // The selection box belongs to the first entry, so an empty sidebar must not leave a
        // highlighted box behind.
        EXPECT_EQ(fillOf(window, designBox(46, 38, 50, 13, 4)).has_value(), !c.shown.empty());
    }
}

TEST(TourDrawing, FirstSidebarEntryIsAlwaysTheSelectedOne) {
    // Different titles take the first place in turn, "Schedules" among them, to show that the
    // selection goes by position and not by what the entry is called.
    for (const char* first : {"Now", "Schedules", ""}) {
        SCOPED_TRACE(first);
        const auto list = recordDrawing(
            TourDrawing::window({first, "Lists"}, "Settings", "24:59", "Reading", "Mornings", "9:00"), 0, 0);
        const auto selection = fillOf(list, designBox(46, 38, 50, 13, 4));
        ASSERT_TRUE(selection);
        EXPECT_EQ(std::get<FillCommand>(list.commands[*selection].operation).style, ShapeStyle(Color::named("accent")));
        // Its text comes after the selection box, on it, in the colour for text on the accent.
        const auto& entry = std::get<TextCommand>(list.commands[*selection + 1].operation);
        EXPECT_EQ(entry.text, first);
        // Texts sit 0.36 of their size above a given line, here 0.36 * 7 = 2.52, so the first
        // entry is at 47.5 - 2.52 = 44.98. The second entry's line is 61.5, one row step of 14
        // further down.
        EXPECT_EQ(entry.at, (Point{52, 47.5 - 2.52}));
        EXPECT_EQ(entry.font, Font::system(7, FontWeight::semibold));
        EXPECT_EQ(entry.style, ShapeStyle(Color::named("white")));
        const TextCommand* second = textNamed(list, "Lists");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->font, Font::system(7, FontWeight::medium));
        EXPECT_DOUBLE_EQ(second->at.y, 61.5 - 2.52);
    }
}

TEST(TourDrawing, LoginSwitchShowsItsPosition) {
    const TourPalette palette(ColorScheme::dark);
    // Both positions are drawn in the dark scheme, so the track's colour when off is checked
    // against the dark palette.
    for (bool isOn : {true, false}) {
        SCOPED_TRACE(isOn);
        const auto list = recordDrawing(TourDrawing::loginItem("Open at Login", isOn), 0, 0, ColorScheme::dark);
        const auto track = fillOf(list, designBox(198, 118, 32, 18, 9));
        ASSERT_TRUE(track);
        EXPECT_EQ(std::get<FillCommand>(list.commands[*track].operation).style,
                  isOn ? ShapeStyle(Color::named("accent")) : ShapeStyle(palette.strong));
        const auto& knob = std::get<FillCommand>(list.commands[*track + 1].operation);
        // The knob keeps a gap of 2 inside the track, which runs from 198 to 230. Off, it starts
        // at 198 + 2 = 200; on, it ends at 214 + 14 = 228. It must follow the track directly in
        // the list, or this line reads another command.
        EXPECT_EQ(knob.path, designCircle(isOn ? 214 : 200, 120, 14));
        EXPECT_EQ(knob.style, ShapeStyle(palette.onAccent));
        const TextCommand* title = textNamed(list, "Open at Login");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->at, (Point{48, 127.4}));
        EXPECT_EQ(title->anchor, (UnitPoint{0, 0.5}));
        // The menu bar's clock is anchored by its right edge.
        EXPECT_EQ(textNamed(list, "9:41")->anchor, (UnitPoint{1, 0.5}));
    }
}

TEST(TourDrawing, WidgetTextsShrinkToTheirLimitsAndMoveDownWithTheirSize) {
    // The next line dereferences the pointer, and the expected sizes below come from real
    // measurements, so the test stops here if the fonts did not open.
    ASSERT_TRUE(drawingFonts());
    const auto& fonts = *drawingFonts();
    struct Case {
        const char* name;
        std::string text;
        // `limit` is the widest the text may be, and `y0` is the line from which the text's y is
        // derived once its final size is known.
        double startSize, limit, x, y0;
    };
    const std::string longName = "Reading, Social, News and Games";
    const Case cases[] = {
        {"a short name keeps its size", "Reading", 8.5, 60, 42, 92},
        {"a long name shrinks to 60", longName, 8.5, 60, 42, 92},
        {"the start title", "Start focusing", 7.2, 56, 59, 117.6},
        {"the question", "Block these sites for one hour?", 7.4, 78, 162, 88},
        {"the warning", "Nothing ends it early, not even a restart", 6.4, 78, 162, 99},
        {"the confirm title, centred", "Start the block now", 7.2, 68, 200, 117.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TourDrawing::Widget w{"Reading", "Start", "Block?", "Sure", "Go"};
        // The position also tells which field the case replaces. Start and confirm titles share y0
        // = 117.6, so x = 59 has to be tested before the last branch takes what remains; a new
        // case needs a position that leads to its own field.
        if (c.y0 == 92) w.name = c.text;
        else if (c.x == 59) w.start = c.text;
        else if (c.y0 == 88) w.question = c.text;
        else if (c.y0 == 99) w.warning = c.text;
        else w.confirm = c.text;
        const auto list = recordDrawing(TourDrawing{w}, 0, 0);
        const TextCommand* drawn = textNamed(list, c.text);
        ASSERT_NE(drawn, nullptr);
        // Measured at the start size in the regular weight, whatever weight it is drawn in.
        const double width = fonts.width(c.text, c.startSize, 400);
        // The size shrinks in proportion to the excess. A text 90 wide with a limit of 60 goes
        // from 8.5 to 8.5 * 60 / 90, about 5.67, and its y moves from 92 - 3.06 = 88.94 down to
        // about 89.96.
        const double size = width > c.limit ? c.startSize * c.limit / width : c.startSize;
        EXPECT_DOUBLE_EQ(*drawn->font.size, size);
        EXPECT_EQ(drawn->at, (Point{c.x, c.y0 - 0.36 * size}));
    }
    // The long name is well over the limit, so it truly shrank.
    EXPECT_GT(fonts.width(longName, 8.5), 90);
}

TEST(TourDrawing, PenWithoutFontsKeepsStartSizes) {
    GraphicsContext g({280, 190});
    // The pen is used directly here with no text measure. Each width is then 0, which never
    // exceeds a limit, so even the long name that shrinks in the test above keeps its 8.5.
    const DrawingPen pen{g, TourPalette(ColorScheme::light), nullptr};
    EXPECT_EQ(pen.width("anything at all", 8.5), 0);
    pen.drawWidget("Reading, Social, News and Games", "Start", "Block?", "Sure", "Go");
    const TextCommand* name = textNamed(g.displayList(), "Reading, Social, News and Games");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->font.size, 8.5);
}

TEST(TourDrawing, SchemesDifferOnlyInPaletteColours) {
    const TourPalette light(ColorScheme::light);
    for (const TourDrawing& drawing : {kLoginItemPage, kAppsPage, kWindowPage, kWidgetPage}) {
        // A growth of 0.6 with a full head records both arrow strokes, so the comparison covers
        // the arrow as well as the picture.
        const DisplayList a = recordDrawing(drawing, 0.6, 1, ColorScheme::light);
        const DisplayList b = recordDrawing(drawing, 0.6, 1, ColorScheme::dark);
        ASSERT_EQ(a.commands.size(), b.commands.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.commands.size(); ++i) {
            SCOPED_TRACE(i);
            DrawCommand x = a.commands[i], y = b.commands[i];
            // Returns a reference into the command, so the same helper can read the style and
            // later overwrite it. It relies on each operation type having a `style`.
            auto styleOf = [](DrawCommand& c) -> ShapeStyle& {
                return std::visit([](auto& op) -> ShapeStyle& { return op.style; }, c.operation);
            };
            // These must be copies, because the styles inside the commands are overwritten below
            // while the loop still uses the originals.
            const ShapeStyle sx = styleOf(x), sy = styleOf(y);
            // Throws if a style is not a plain colour, so a gradient in one of the drawings would
            // fail the test here.
            const Color& cx = std::get<Color>(sx);
            // The accent, the platform's blue and indigo, and the shared palette fields never change.
            if (cx.name == "accent" || cx.name == "blue" || cx.name == "indigo" ||
                std::find(light.appTints.begin(), light.appTints.end(), cx) != light.appTints.end()) {
                EXPECT_EQ(sx, sy);
            }
            if (!(sx == sy)) ++differing;
            // Giving both commands the same colour leaves path, text, font, opacity and transform
            // as the only things the next comparison can find different.
            styleOf(x) = styleOf(y) = Color{};
            EXPECT_EQ(x, y) << "only the colour may differ";
        }
        // Without this the test would also pass if both schemes used the same palette.
        EXPECT_GT(differing, 0u);
    }
}

TEST(TourDrawingView, FitsTheDesignSpaceIntoWhatItIsOffered) {
    struct Case {
        const char* name;
        Size offered;
        Size canvas;
    };
    // The smaller of width / 280 and height / 190 decides. For 352 by 312 these are about 1.26 and
    // 1.64, so the canvas is 352 wide and about 238.9 high, and the rest of the height stays
    // unused.
    const Case cases[] = {
        {"twice the design size", {560, 380}, {560, 380}},
        {"wider than the design: the height decides", {600, 190}, {280, 190}},
        {"taller than the design: the width decides", {140, 400}, {140, 95}},
        {"the tour card's drawing area", {352, 312}, {352, 352 * 190.0 / 280}},
        {"not measured yet: nothing is drawn", {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness ui;
        EnvironmentValues environment;
        // The view gets the same text measure as `recordDrawing`, so that shrunken texts come out
        // at equal sizes in both lists.
        environment.set(drawingTextMeasure, drawingFonts());
        ui.show(tourDrawingView(kWidgetPage, "The start widget", 1, 1), environment);
        Identity reader;
        for (const auto& id : ui.host->identities())
            if (ui.host->find(id)->as<GeometryReader>()) reader = id;
        ASSERT_FALSE(reader.empty());
        // The view learns its space through the geometry reader, so the test reports a size by
        // hand. The ready work must run before the canvas is looked up, or it would not reflect
        // that size.
        ui.host->reportSize(reader, c.offered);
        ui.clock.runReady();
        const Canvas* canvas = nullptr;
        for (const auto& id : ui.host->identities())
            if (auto* found = ui.host->find(id)->as<Canvas>()) canvas = found;
        ASSERT_NE(canvas, nullptr);
        ASSERT_TRUE(canvas->recorded);
        EXPECT_NEAR(canvas->recorded->size.width, c.canvas.width, 1e-9);
        EXPECT_NEAR(canvas->recorded->size.height, c.canvas.height, 1e-9);
        if (c.canvas.width == 0) {
            EXPECT_TRUE(canvas->recorded->commands.empty());
            continue;
        }
        // Every shape is the design's, scaled by the same factor on both axes; the drawing is the pen's.
        const double scale = c.canvas.width / 280;
        DisplayList expected = recordDrawing(kWidgetPage, 1, 1);
        // The arrow's head already has a transform of its own, so the scale is combined with it
        // and does not replace it.
        for (auto& command : expected.commands)
            command.transform = Transform{scale, 0, 0, scale, 0, 0}.concatenating(command.transform);
        ASSERT_EQ(canvas->recorded->commands.size(), expected.commands.size());
        for (std::size_t i = 0; i < expected.commands.size(); ++i) {
            const Transform& t = canvas->recorded->commands[i].transform;
            EXPECT_NEAR(t.a, expected.commands[i].transform.a, 1e-12);
            EXPECT_NEAR(t.d, expected.commands[i].transform.d, 1e-12);
            // The operations must equal the design's exactly, because scaling belongs in the
            // transform and must not alter paths or font sizes.
            EXPECT_EQ(canvas->recorded->commands[i].operation, expected.commands[i].operation);
        }
    }
}

TEST(TourDrawingView, ReadsAsOneLabelledImageInTheScheme) {
    UiHarness ui;
    EnvironmentValues dark;
    dark.colorScheme = ColorScheme::dark;
    ui.show(tourDrawingView(kLoginItemPage, "The login switch", 1, 1), dark);
    auto driver = ui.driver();
    const Node* art = driver.node(platform::ui::testing::byLabel("The login switch"));
    ASSERT_NE(art, nullptr);
    // The drawing contains many texts, but its children are ignored, so a screen reader gets only
    // the label given to the view.
    EXPECT_EQ(art->modifiers.accessibility.element, AccessibilityChildren::ignore);
    const auto traits = driver.traits(platform::ui::testing::byLabel("The login switch"));
    EXPECT_NE(std::find(traits.begin(), traits.end(), AccessibilityTrait::image), traits.end());

    // Offering exactly the design size makes the scale 1, so the whole display list can be
    // compared below without adjusting any transform.
    for (const auto& id : ui.host->identities())
        if (ui.host->find(id)->as<GeometryReader>()) ui.host->reportSize(id, {280, 190});
    ui.clock.runReady();
    std::size_t canvases = 0;
    for (const auto& id : ui.host->identities())
        if (auto* canvas = ui.host->find(id)->as<Canvas>()) {
            ++canvases;
            ASSERT_TRUE(canvas->recorded);
            EXPECT_EQ(*canvas->recorded, recordDrawing(kLoginItemPage, 1, 1, ColorScheme::dark));
            EXPECT_FALSE(canvas->opaque);
        }
    // The checks inside the loop would pass unnoticed if no canvas were found, so the count makes
    // sure that they ran, and ran once.
    EXPECT_EQ(canvases, 1u);
}

} // namespace
} // namespace mirelund::design
