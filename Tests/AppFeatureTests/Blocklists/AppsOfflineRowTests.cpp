// The apps-offline row through the headless host: the icon stack's overlap and order, and its lines.

#include "AppFeature/Blocklists/AppsOfflineRow.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using namespace platform::ui;
using platform::ui::testing::byText;

// The empty second value means there is no icon picture, so the row draws initials, and these add
// to the count of texts in a later test.
AppRow offlineApp(const std::string& name) { return {{"org.example." + name, "Q1W2E3R4T5", name}, std::nullopt}; }

// The icon entries as drawn, bottom to top: their identities' last part and their offsets.
std::vector<std::pair<std::string, double>> drawnIcons(const ViewHost& host) {
    std::vector<std::pair<std::string, double>> drawn;
    for (const auto& id : host.identities()) {
        const Node* node = host.find(id);
        // An icon entry is recognised by having both an offset and an identifier of its own; nodes
        // with only one of the two are passed over. The result keeps the host's order, which the
        // tests rely on to tell what lies on top.
        if (node->modifiers.offset && !node->modifiers.id.empty())
            drawn.emplace_back(node->modifiers.id, node->modifiers.offset->x);
    }
    return drawn;
}

TEST(AppsOfflineRow, StacksTheIconsFirstOnTopEachTuckedSixPointsUnderTheOneBefore) {
    struct Case {
        const char* name;
        std::vector<AppRow> icons;
        std::vector<std::pair<std::string, double>> drawn;
        double width;
    };
    // An entry is 27 wide with its ring of 1.5 on both sides, which leaves 24 for the icon.
    // Tucking it 6 under its neighbour gives a step of 18, so three icons sit at 0, 18 and 36 and
    // take 27 + 36 = 63. The first app is drawn last and so lies on top.
    const Case cases[] = {
        {"one icon, on its ring", {offlineApp("Slack")}, {{"org.example.Slack", 0}}, 27},
        {"three icons",
         {offlineApp("Slack"), offlineApp("Mail"), offlineApp("Music")},
         {{"org.example.Music", 36}, {"org.example.Mail", 18}, {"org.example.Slack", 0}},
         27 + 2 * 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness ui;
        ui.show(appsOfflineRow({c.icons, "Slack is blocked", std::nullopt}));
        EXPECT_EQ(drawnIcons(*ui.host), c.drawn);
        for (const auto& id : ui.host->identities()) {
            const Node* node = ui.host->find(id);
            // The frame's width is set on the depth stack itself. Offsets do not widen a stack's
            // layout, so the total has to be given explicitly.
            if (node->as<Stack>() && node->as<Stack>()->kind == Stack::Kind::depth) {
                EXPECT_EQ(node->modifiers.frame->width, c.width);
            }
            if (node->modifiers.offset && !node->modifiers.id.empty()) {
                EXPECT_EQ(node->modifiers.padding, EdgeInsets::all(1.5)) << "the ring";
                EXPECT_EQ(node->modifiers.background->shape, Shape(RoundedRectangle{7, CornerStyle::continuous}));
            }
        }
    }
}

TEST(AppsOfflineRow, ShowsTheDetailOnlyWhenThereIsOneAndReadsAsOneElement) {
    UiHarness titled;
    titled.show(
        appsOfflineRow({{offlineApp("Slack"), offlineApp("Mail")}, "Slack and Mail are blocked", std::nullopt}));
    auto ui = titled.driver();
    EXPECT_TRUE(ui.node(byText("Slack and Mail are blocked")));
    // Texts are counted because an empty second line could not be found by its words; two initials
    // and one title make three.
    std::size_t texts = 0;
    for (const auto& id : titled.host->identities())
        if (titled.host->find(id)->as<Text>()) ++texts;
    EXPECT_EQ(texts, 3u) << "the title and the two icons' initials, no empty second line";

    UiHarness detailed;
    detailed.show(appsOfflineRow(
        {{offlineApp("Slack")}, "Slack is blocked", "Until 11:00. Opening it shows a screen, and it stays offline."}));
    const Node* detail =
        detailed.driver().node(byText("Until 11:00. Opening it shows a screen, and it stays offline."));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->modifiers.foregroundStyle, ShapeStyle(HierarchicalStyle::secondary));
    // Collects every accessibility element setting in the tree. Exactly one, of the combining
    // kind, means that the icons and lines are read together.
    std::vector<AccessibilityChildren> elements;
    for (const auto& id : detailed.host->identities())
        if (auto element = detailed.host->find(id)->modifiers.accessibility.element) elements.push_back(*element);
    EXPECT_EQ(elements, std::vector<AccessibilityChildren>{AccessibilityChildren::combine});
}

} // namespace
} // namespace mirelund::app
