// The page's markup for what moves: bands placed by their gradient's unit points, gradient masks, a symbol's
// bounce while it plays, and frame-driven content.

#include "Platform/UiHtml/HtmlRenderer.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelund::platform::ui::html {
namespace {

std::string motionMarkupOf(const Node& node) {
    const std::string scene = renderScene(RenderInputs{&node, {}, {}});
    const std::string open = "<main id=\"scene\">";
    return scene.substr(open.size(), scene.size() - open.size() - 7);
}

// The sheen's band at phase 0.5, tilted: drawn as its one colour through a mask of the stops' opacity, an SVG
// image whose percentages resolve against the box it is painted on, so the band keeps its angle on any box.
const LinearGradient kSheenBand{
    {{Color::clear(), 0}, {Color::rgb(0, 0, 1, 0.22), 0.5}, {Color::clear(), 1}}, {0.25, 0.3}, {0.75, 0.7}};
const std::string kSheenBandImage =
    "url(&quot;data:image/svg+xml,%3Csvg xmlns=&#39;http://www.w3.org/2000/svg&#39;%3E%3ClinearGradient id=&#39;g&#39; "
    "gradientUnits=&#39;userSpaceOnUse&#39; x1=&#39;25%25&#39; y1=&#39;30%25&#39; x2=&#39;75%25&#39; "
    "y2=&#39;70%25&#39;%3E"
    "%3Cstop offset=&#39;0&#39; stop-opacity=&#39;0&#39;/%3E%3Cstop offset=&#39;0.5&#39; "
    "stop-opacity=&#39;0.22&#39;/%3E"
    "%3Cstop offset=&#39;1&#39; stop-opacity=&#39;0&#39;/%3E%3C/linearGradient%3E"
    "%3Crect width=&#39;100%25&#39; height=&#39;100%25&#39; fill=&#39;url(%23g)&#39;/%3E%3C/svg%3E&quot;)";
const std::string kSheenBandMask = "-webkit-mask:" + kSheenBandImage +
                                   " 0 0/100% 100% no-repeat;mask:" + kSheenBandImage + " 0 0/100% 100% no-repeat;";

Node bouncing(int plays, bool isPlaying) {
    Node node = symbol("lock.fill").symbolEffect(SymbolEffect::bounce, plays);
    node.modifiers.symbolEffect->plays = plays; // as the host fills them
    node.modifiers.symbolEffect->playing = isPlaying;
    return node;
}

TEST(HtmlMotion, WritesBandsMasksBouncesAndFrames) {
    struct Case {
        const char* name;
        Node node;
        std::string markup;
    };
    const Case cases[] = {
        {"a tilted band of one colour", shape(Rectangle{}).fill(kSheenBand),
         R"(<div class="shape" style="background:rgba(0,0,255,1);)" + kSheenBandMask + R"("></div>)"},
        {"an upright gradient keeps its stops where its points put them",
         shape(Rectangle{})
             .fill(LinearGradient{{{Color::named("blue"), 0}, {Color::named("red"), 1}}, {0.5, 0.25}, {0.5, 0.75}}),
         R"(<div class="shape" style="background:linear-gradient(180deg,var(--color-blue) 25%,var(--color-red) 75%);"></div>)"},
        {"a gradient mask", text("a").mask(shape(Rectangle{}).fill(kSheenBand)),
         R"(<div class="node"><div class="box" style=")" + kSheenBandMask +
             R"("><div class="box" style="overflow:hidden;"><span class="text">a</span></div></div></div>)"},
        {"a bounce while it plays", bouncing(1, true),
         R"x(<span class="symbol" style="--icon:url(icons/filled/lock.svg);animation:symbol-bounce-1 0.6s;" aria-hidden="true"></span>)x"},
        {"the next bounce under the other name, so it starts afresh", bouncing(2, true),
         R"x(<span class="symbol" style="--icon:url(icons/filled/lock.svg);animation:symbol-bounce-0 0.6s;" aria-hidden="true"></span>)x"},
        {"a bounce that is over", bouncing(2, false),
         R"x(<span class="symbol" style="--icon:url(icons/filled/lock.svg)" aria-hidden="true"></span>)x"},
        {"a timeline shows its frame",
         [] {
             Node timeline = animationTimeline([](double) { return text("x"); });
             timeline.children.push_back(text("frame"));
             return timeline;
         }(),
         R"(<div class="group"><span class="text">frame</span></div>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(motionMarkupOf(c.node), c.markup);
    }
}

} // namespace
} // namespace mirelund::platform::ui::html
