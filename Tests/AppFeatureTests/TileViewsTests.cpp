// The tiles that stand for apps, sites and lists wherever they are named.

#include "AppFeature/Shell/AppIconView.h"
#include "AppFeature/Shell/ListIdentityBadge.h"
#include "AppFeature/Shell/SiteIconView.h"
#include "Platform/Ui/Testing/TreeDump.h"
#include "Platform/Ui/Testing/UiHarness.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using namespace platform::ui;

// The colour a tint gradient layer is built on.
std::optional<ShapeStyle> gradientBase(const Node& node) {
    const auto& layer = node.modifiers.background;
    // A missing layer gives nullopt, which equals no colour, so the comparing test fails with a
    // message instead of reading the front of an empty vector.
    if (!layer || layer->content.empty() || layer->content.front().children.empty()) return std::nullopt;
    // The layer's content is expected to be a container whose first child is the filled shape. A
    // tint layer built in another order would have to be followed here.
    return layer->content.front().children.front().as<ShapeView>()->fill;
}

// The letter and its tile are sized from the side given: a side of 32 has a 16 point font and a
// corner radius of 8.
TEST(TileViews, AppIconWithoutAnIconShowsTheFirstCharacterOnAQuaternarySquare) {
    struct Case {
        const char* name;
        std::string appName;
        const char* shown; // null: blank
    };
    const Case cases[] = {{"a name", "Mail", "M"}, {"a letter of two bytes", "Écrire", "É"}, {"no name", "", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node n = appIconView(std::nullopt, c.appName, 32);
        if (c.shown) {
            ASSERT_TRUE(n.as<Text>());
            // É takes two bytes in UTF-8, so the view has to cut after a whole character. Cutting
            // after one byte would leave text that is not valid.
            EXPECT_EQ(n.as<Text>()->string, c.shown);
            EXPECT_EQ(n.modifiers.font, Font::system(16, FontWeight::semibold));
        } else {
            // With an empty name there is no first character to show. The frame and background
            // checks below still apply, so the blank tile keeps its size and look.
            EXPECT_TRUE(n.as<Empty>());
        }
        EXPECT_EQ(n.modifiers.frame->width, 32);
        EXPECT_EQ(n.modifiers.frame->height, 32);
        EXPECT_EQ(n.modifiers.background->shape, Shape(RoundedRectangle{8, CornerStyle::continuous}));
        EXPECT_EQ(n.modifiers.background->style, ShapeStyle(HierarchicalStyle::quaternary));
    }
}

TEST(TileViews, SiteLetterIsWhiteOnItsTintInABorderedTile) {
    // At a side of 20 the letter is 12 points and the corner radius 5. The node is kept in a
    // variable because letter below refers into it.
    const Node outer = siteIconView(SiteIcons::Letter{"E", ListTint::mint}, 20);
    // The border sits over the clipped tile, so it is the outer node's overlay.
    const Node& letter = outer.children.empty() ? outer : outer.children.front();
    // If the border wrapper were missing, letter would be the outer node itself, so this check
    // could still pass and the overlay checks below would be the ones to fail.
    EXPECT_EQ(letter.as<Text>()->string, "E");
    EXPECT_EQ(letter.modifiers.foregroundStyle, ShapeStyle(Color::named("white")));
    EXPECT_EQ(letter.modifiers.font, Font::system(12, FontWeight::semibold, FontDesign::rounded));
    EXPECT_EQ(gradientBase(letter), ShapeStyle(Color::named("mint")));
    EXPECT_EQ(letter.modifiers.clipShape, Shape(RoundedRectangle{5, CornerStyle::continuous}));
    const ShapeView* border = outer.modifiers.overlay->content.front().as<ShapeView>();
    // Stroked inside its edge, the half-point line stays within the 20 point tile and does not
    // make it larger.
    EXPECT_TRUE(border->strokeInside);
    EXPECT_EQ(border->stroke.lineWidth, 0.5);
    EXPECT_TRUE(outer.modifiers.accessibility.hidden);
}

// The smallest PNG there is: one transparent pixel.
const auto kOnePixelPng = std::make_shared<const std::string>(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\xda\x63\x60\x00\x02\x00\x00\x05\x00\x01\xe9\xfa\xdc\xd8"
    "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

// Each tile is checked twice: as the tree the host builds and as the markup the page renderer
// makes from that same tree. A change in the view shows in both, a change in the renderer only in
// the second.
TEST(TileViews, IconImagesFillTheirTilesInTheHostAndThePage) {
    struct Case {
        const char* name;
        Node tile;
        std::string dump;
        // Searched for as a part of the scene, so it can stop in the middle of the image data and
        // needs no closing tags.
        std::string markup; // what the page shows of it
    };
    // The PNG is given its length of 68 because it contains zero bytes, at which a plain C string
    // would end; the dump's bytes=68 confirms that nothing was cut. The last case shows where bad
    // data is noticed: the host still carries the 6 bytes as an image, and only the page leaves
    // the source out.
    const Case cases[] = {
        {"an app's icon stretched over its square", appIconView(IconImage{kOnePixelPng}, "Mail", 32),
         "image bytes=68 width=32 height=32\n",
         R"(<div class="frame" style="justify-content:center;align-items:center;width:32px;height:32px;">)"
         R"(<img class="image resized" src="data:image/png;base64,iVBORw0KGgo)"},
        {"a site's icon on white in its bordered tile, smoothly resampled",
         siteIconView(SiteIcons::Image{IconImage{kOnePixelPng}}, 20),
         "group hidden\n  overlay:\n    shape\n  image bytes=68 interpolation=high width=20 height=20\n",
         R"(<div class="box" style="overflow:hidden;border-radius:5px;"><div class="box"><div class="layer" style="background:var(--color-white);"></div>)"
         R"(<div class="frame" style="justify-content:center;align-items:center;width:20px;height:20px;"><img class="image resized" src="data:image/png;base64,iVBORw0KGgo)"},
        {"bytes that are no PNG leave the tile empty",
         appIconView(IconImage{std::make_shared<const std::string>("GIF89a")}, "Mail", 32),
         "image bytes=6 width=32 height=32\n", R"(<span class="image resized"></span>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so nothing of the tile shown before can be in the tree or
        // the scene.
        UiHarness ui;
        ui.show(c.tile);
        EXPECT_EQ(platform::ui::testing::dumpTree(ui.host->tree()), c.dump);
        const std::string scene = html::renderScene({&ui.host->tree(), {}, {}});
        // The scene is printed on failure, since a failed search alone would not show what
        // differs.
        EXPECT_NE(scene.find(c.markup), std::string::npos) << scene;
    }
}

TEST(TileViews, ListBadgeIsTheSymbolOnACircleOfTheTint) {
    // A side of 24 gives the symbol a 12 point font. The tint colours only the circle behind it,
    // and the symbol itself is white.
    const Node badge = listIdentityBadge(ListIdentity{"gamecontroller.fill", ListTint::indigo}, 24);
    ASSERT_TRUE(badge.as<Image>());
    EXPECT_EQ(badge.as<Image>()->systemName, "gamecontroller.fill");
    EXPECT_EQ(badge.modifiers.font, Font::system(12, FontWeight::semibold));
    EXPECT_EQ(badge.modifiers.foregroundStyle, ShapeStyle(Color::named("white")));
    EXPECT_EQ(gradientBase(badge), ShapeStyle(Color::named("indigo")));
    EXPECT_EQ(badge.modifiers.background->content.front().children.front().as<ShapeView>()->shape, Shape(Circle{}));
    // The badge is hidden from assistive technology, so a view that uses it has to name the list
    // in text.
    EXPECT_TRUE(badge.modifiers.accessibility.hidden);
}

} // namespace
} // namespace mirelund::app
