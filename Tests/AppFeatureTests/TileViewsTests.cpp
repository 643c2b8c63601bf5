// The tiles that stand for apps, sites and lists wherever they are named.

#include "AppFeature/Shell/AppIconView.h"
#include "AppFeature/Shell/ListIdentityBadge.h"
#include "AppFeature/Shell/SiteIconView.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using namespace platform::ui;

// The colour a tint gradient layer is built on.
std::optional<ShapeStyle> gradientBase(const Node& node) {
    const auto& layer = node.modifiers.background;
    if (!layer || layer->content.empty() || layer->content.front().children.empty()) return std::nullopt;
    return layer->content.front().children.front().as<ShapeView>()->fill;
}

TEST(TileViews, AppIconWithoutAnIconShowsTheFirstCharacterOnAQuaternarySquare) {
    struct Case {
        const char* name;
        std::string appName;
        const char* shown; // null: blank
    };
    const Case cases[] = {{"a name", "Mail", "M"}, {"a letter of two bytes", "Écrire", "É"}, {"no name", "", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tile = appIconView(std::nullopt, c.appName, 32);
        ASSERT_TRUE(tile);
        const Node& n = *tile;
        if (c.shown) {
            ASSERT_TRUE(n.as<Text>());
            EXPECT_EQ(n.as<Text>()->string, c.shown);
            EXPECT_EQ(n.modifiers.font, Font::system(16, FontWeight::semibold));
        } else {
            EXPECT_TRUE(n.as<Empty>());
        }
        EXPECT_EQ(n.modifiers.frame->width, 32);
        EXPECT_EQ(n.modifiers.frame->height, 32);
        EXPECT_EQ(n.modifiers.background->shape, Shape(RoundedRectangle{8, CornerStyle::continuous}));
        EXPECT_EQ(n.modifiers.background->style, ShapeStyle(HierarchicalStyle::quaternary));
    }
    EXPECT_FALSE(appIconView(IconImage{std::make_shared<const std::string>("png")}, "Mail", 32));
}

TEST(TileViews, SiteLetterIsWhiteOnItsTintInABorderedTile) {
    auto tile = siteIconView(SiteIcons::Letter{"E", ListTint::mint}, 20);
    ASSERT_TRUE(tile);
    // The border sits over the clipped tile, so it is the outer node's overlay.
    const Node& outer = *tile;
    const Node& letter = outer.children.empty() ? outer : outer.children.front();
    EXPECT_EQ(letter.as<Text>()->string, "E");
    EXPECT_EQ(letter.modifiers.foregroundStyle, ShapeStyle(Color::named("white")));
    EXPECT_EQ(letter.modifiers.font, Font::system(12, FontWeight::semibold, FontDesign::rounded));
    EXPECT_EQ(gradientBase(letter), ShapeStyle(Color::named("mint")));
    EXPECT_EQ(letter.modifiers.clipShape, Shape(RoundedRectangle{5, CornerStyle::continuous}));
    const ShapeView* border = outer.modifiers.overlay->content.front().as<ShapeView>();
    EXPECT_TRUE(border->strokeInside);
    EXPECT_EQ(border->stroke.lineWidth, 0.5);
    EXPECT_TRUE(outer.modifiers.accessibility.hidden);

    EXPECT_FALSE(siteIconView(SiteIcons::Image{IconImage{std::make_shared<const std::string>("png")}}, 20));
}

TEST(TileViews, ListBadgeIsTheSymbolOnACircleOfTheTint) {
    const Node badge = listIdentityBadge(ListIdentity{"gamecontroller.fill", ListTint::indigo}, 24);
    ASSERT_TRUE(badge.as<Image>());
    EXPECT_EQ(badge.as<Image>()->systemName, "gamecontroller.fill");
    EXPECT_EQ(badge.modifiers.font, Font::system(12, FontWeight::semibold));
    EXPECT_EQ(badge.modifiers.foregroundStyle, ShapeStyle(Color::named("white")));
    EXPECT_EQ(gradientBase(badge), ShapeStyle(Color::named("indigo")));
    EXPECT_EQ(badge.modifiers.background->content.front().children.front().as<ShapeView>()->shape, Shape(Circle{}));
    EXPECT_TRUE(badge.modifiers.accessibility.hidden);
}

} // namespace
} // namespace mirelund::app
