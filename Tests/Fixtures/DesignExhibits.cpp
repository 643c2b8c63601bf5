#include "DesignExhibits.h"

#include "AppFeature/Shell/AppIconView.h"
#include "AppFeature/Shell/ListIdentityBadge.h"
#include "AppFeature/Shell/SiteIconView.h"
#include "DesignSystem/FlowLayout.h"
#include "DesignSystem/SectionBox.h"
#include "DesignSystem/Shimmer.h"
#include "DesignSystem/TourCard.h"
#include "DesignSystem/UpdateBanner.h"
#include "DesignSystem/WorkingOrb.h"
#include "Platform/Ui/Canvas.h"

#include <numbers>

namespace mirelund::fixtures {

using namespace platform::ui;

namespace {

// An 8 × 8 picture in four coloured quarters (red, blue / green, yellow), so a stretched tile shows its corners.
const app::IconImage kQuarters{std::make_shared<const std::string>(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x06\x00\x00"
    "\x00\xc4\x0f\xbe\x8b\x00\x00\x00\x23\x49\x44\x41\x54\x78\xda\x63\xf8\x6f\x6d\xf0\x1f\x19\x33\x54\xfd\x47\xc5\x74"
    "\x50\xa0\x71\xd6\xf1\x3f\x32\xfe\x7f\x86\x01\x05\xd3\x41\x01\x00\x8a\xd8\x9e\x01\xcf\xb0\x8b\x14\x00\x00\x00\x00"
    "\x49\x45\x4e\x44\xae\x42\x60\x82",
    92)};

Node tiles() {
    return hstack(VerticalAlignment::center, 12,
                  {app::appIconView(std::nullopt, "Mail", 32), app::appIconView(std::nullopt, "", 32),
                   app::appIconView(kQuarters, "Quarters", 32),
                   app::siteIconView(app::SiteIcons::Letter{"E", app::ListTint::mint}, 20),
                   app::siteIconView(app::SiteIcons::Image{kQuarters}, 20),
                   app::listIdentityBadge(app::ListIdentity{"gamecontroller.fill", app::ListTint::indigo}, 24)});
}

Node listBadges() {
    static constexpr const char* kSymbols[] = {"lock.fill", "star.fill", "leaf.fill", "flame.fill",
                                               "book.fill", "moon.fill", "bolt.fill", "briefcase.fill"};
    std::vector<Node> badges;
    for (std::size_t i = 0; i < app::ListTints::allCases.size(); ++i)
        badges.push_back(app::listIdentityBadge(app::ListIdentity{kSymbols[i], app::ListTints::allCases[i]}, 28));
    return hstack(VerticalAlignment::center, 8, std::move(badges));
}

Node chips() {
    std::vector<Node> items;
    for (const char* name : {"news.example", "video.example", "Social", "mail.example.org", "Games",
                             "a-rather-long-site-name.example", "chat", "shop.example"}) {
        items.push_back(text(name)
                            .font(Font{TextStyle::callout})
                            .padding(EdgeInsets::symmetric(8, 3))
                            .background(Capsule{CornerStyle::continuous}, Color::named("accent").withOpacity(0.18)));
    }
    return customLayout(std::make_shared<design::FlowLayout>(6), std::move(items))
        .frame(260, std::nullopt, Alignment::topLeading());
}

Node section() {
    return design::sectionBox(
               vstack(HorizontalAlignment::leading, 6,
                      {text("Block lists").font(Font{TextStyle::headline}),
                       text("Distractions, Social and News").foregroundStyle(HierarchicalStyle::secondary)}))
        .frame(260, std::nullopt);
}

// Every kind of canvas command: paths of lines, arcs and curves, both fill rules, strokes with caps, joins, a
// miter limit and a dash, transforms, opacity, gradients, text at styles, sizes, weights and anchors, and
// symbols filled and outlined. The browser test reads pixels at the places noted.
Node canvasSample() {
    return canvas([](GraphicsContext& g, Size) {
               const double pi = std::numbers::pi;
               // A literal red square (pixel 25, 25) and the named blue one (pixel 65, 25).
               g.fill(Path{}.move({10, 10}).line({40, 10}).line({40, 40}).line({10, 40}).close(), Color::rgb(1, 0, 0));
               g.fill(Path{}.move({50, 10}).line({80, 10}).line({80, 40}).line({50, 40}).close(), Color::named("blue"));
               // A ring by the even-odd rule: its centre (pixel 115, 25) stays clear.
               g.fill(Path{}.arc({115, 25}, 16, 0, 2 * pi).close().arc({115, 25}, 8, 0, 2 * pi).close(),
                      Color::named("green"), true);
               // Non-zero: the same circles wound alike fill the centre (pixel 155, 25).
               g.fill(Path{}.arc({155, 25}, 16, 0, 2 * pi).close().arc({155, 25}, 8, 0, 2 * pi).close(),
                      Color::named("orange"));
               // A gradient in a path's bounds.
               g.fill(Path{}.move({180, 10}).line({270, 10}).line({270, 40}).line({180, 40}).close(),
                      LinearGradient{{{Color::named("pink"), 0}, {Color::named("indigo"), 1}}, {0, 0.5}, {1, 0.5}});
               // Strokes: a cubic with round caps, a quadratic with square caps, a dashed zigzag with miter joins.
               g.stroke(Path{}.move({10, 80}).curve({90, 80}, {30, 50}, {70, 110}), Color::named("purple"),
                        StrokeStyle{5, LineCap::round, LineJoin::round});
               g.stroke(Path{}.move({100, 90}).quadCurve({160, 90}, {130, 55}), Color::named("teal"),
                        StrokeStyle{4, LineCap::square, LineJoin::bevel});
               g.stroke(Path{}.move({175, 100}).line({195, 60}).line({215, 100}).line({235, 60}).line({255, 100}),
                        HierarchicalStyle::secondary, StrokeStyle{3, LineCap::butt, LineJoin::miter, 4, {6, 3}, 0});
               // A rotated, scaled square at half opacity, inside a saved state.
               g.save();
               g.translateBy(40, 150);
               g.rotate(pi / 8);
               g.scaleBy(1.5, 1);
               g.setOpacity(0.5);
               g.fill(Path{}.move({-12, -12}).line({12, -12}).line({12, 12}).line({-12, 12}).close(),
                      HierarchicalStyle::tint);
               g.restore();
               // Text at a style and at a size and weight, by their anchors.
               g.draw("Focus", {80, 135}, Font{TextStyle::headline}, HierarchicalStyle::primary, {0, 0.5});
               g.draw("25:00", {150, 165}, Font::system(22, FontWeight::bold), Color::named("red"), {0.5, 0.5});
               // Symbols: filled and outlined, in a named colour and the tint.
               g.drawSymbol("lock.fill", {{210, 125}, {24, 24}}, Color::named("blue"));
               g.drawSymbol("clock", {{245, 125}, {24, 24}}, HierarchicalStyle::tint);
               g.drawSymbol("star.fill", {{225, 158}, {20, 20}},
                            LinearGradient{{{Color::named("yellow"), 0}, {Color::named("orange"), 1}}});
           })
        .frame(280, 190);
}

// One page of the tour around `drawing`, as the tour's first pages word it.
Node tourPage(int id, design::TourDrawing drawing, std::string label) {
    design::TourCard::ViewState state;
    state.id = id;
    state.tag = "Tour";
    state.dots = design::TourCard::Dots{4, id, "Page " + std::to_string(id + 1) + " of 4"};
    state.title = "Blocks that hold";
    state.paragraphs = {"Pick the apps and sites that pull you away, and a length of time.",
                        "Once a block has started, nothing ends it early."};
    if (id == 0)
        state.toggle =
            design::TourCard::Toggle{"Open at Login", true, true, "Mirelund starts when you log in.", std::nullopt};
    state.secondary = design::TourCard::Secondary{"Skip", true};
    state.primary = "Continue";
    state.drawing = std::move(drawing);
    state.drawingLabel = std::move(label);
    return design::tourCard(std::move(state), [](design::TourCard::ViewAction) {});
}

Node banner() {
    return design::updateBanner({"An update is ready", "Version 1.1 installs when you quit.", "Update", true,
                                 "Installs the update and opens Mirelund again"},
                                [](design::UpdateBanner::ViewAction) {})
        .frame(360, std::nullopt);
}

Node orb() {
    return hstack(VerticalAlignment::center, 16,
                  {design::workingOrb(64), hstack(VerticalAlignment::center, 6,
                                                  {design::workingOrb(14), design::shimmer(text("Starting…"), true)})});
}

} // namespace

std::vector<Exhibit> designExhibits() {
    std::vector<Exhibit> exhibits;
    exhibits.push_back({"tiles", tiles()});
    exhibits.push_back({"list-badges", listBadges()});
    exhibits.push_back({"chips", chips()});
    exhibits.push_back({"section-box", section()});
    exhibits.push_back({"canvas", canvasSample()});
    exhibits.push_back(
        {"tour-login-item", tourPage(0, design::TourDrawing::loginItem("Open at Login", true), "The login switch")});
    exhibits.push_back(
        {"tour-apps", tourPage(1, design::TourDrawing::apps("Apps", "Websites", {"Mail", "Chat", "News"}, "Waiting"),
                               "Apps and websites blocked")});
    exhibits.push_back(
        {"tour-window", tourPage(2,
                                 design::TourDrawing::window({"Now", "Lists", "Schedules"}, "Settings", "24:59",
                                                             "Reading", "Mornings", "9:00 – 11:00"),
                                 "The app window")});
    exhibits.push_back({"tour-widget", tourPage(3,
                                                design::TourDrawing::widget("Reading", "Start", "Block for 1 hour?",
                                                                            "Nothing ends it early", "Start"),
                                                "The start widget")});
    exhibits.push_back({"update-banner", banner()});
    exhibits.push_back({"working-orb", orb()});
    return exhibits;
}

} // namespace mirelund::fixtures
